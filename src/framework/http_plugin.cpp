/*
 * Checks a page's request against a list of address patterns, sends it with libcurl and hands the
 * answer back as JSON. request_from_message turns the page's arguments into a Request; fetch then
 * has in_scope judge the address, with parse_url reading the address and the patterns alike, and
 * throws before curl is touched if nothing matches. During the transfer curl calls on_header and
 * on_body, which fill one Received on fetch's stack. Last, the UTF-8 helpers decide whether the
 * body goes out as text alone or with a base64 copy.
 */
#include "http_plugin.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <curl/curl.h>
#include <sodium.h>

#include "args.h"

namespace nurvo::fw::http {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once, left to right: "%2e" becomes ".", while an incomplete or non-hex escape such as
// "%4" or "%zz" stays as it is written.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// A server may undo percent-encoding before it resolves dot segments, so the
// check looks at the decoded path.
bool climbs_out(std::string_view path) {
    // "/a/%2e%2e/b" decodes to "/a/../b" and is caught at its third segment, ".."; a name that
    // merely holds dots, like "a..b", passes.
    std::string decoded = percent_decode(path);
    std::size_t start = 0;
    while (start <= decoded.size()) {
        // parse_url refuses a written backslash, but "%5c" turns into one here, so it splits
        // segments too.
        std::size_t end = decoded.find_first_of("/\\", start);
        if (end == std::string::npos) end = decoded.size();
        if (std::string_view(decoded).substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    }
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s, std::size_t& bad_at) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // 0xC0 and 0xC1 could start only overlong forms, so two-byte leads begin at 0xC2. n counts
        // the bytes still to come, and cp takes the lead's payload bits.
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else { bad_at = i; return false; }
        if (i + n >= s.size()) { bad_at = i; return false; }
        for (std::size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { bad_at = i; return false; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E0 80 AF has the right shape but gives cp 0x2F, below 0x800, so it is refused as
        // overlong; E2 82 AC gives 0x20AC and passes.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            bad_at = i;
            return false;
        }
        i += n + 1;
    }
    return true;
}

// Text safe to put in JSON: each undecodable byte becomes U+FFFD.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    std::size_t bad = 0;
    while (!valid_utf8(s, bad)) {
        out.append(s.substr(0, bad));
        out.append("\xEF\xBF\xBD");
        // Only one byte is dropped before trying again, so E2 82 followed by "A" gives two
        // replacement characters and then the "A".
        s.remove_prefix(bad + 1);
    }
    out.append(s);
    return out;
}

std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

bool token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct Received {
    std::string body;
    std::map<std::string, std::string> headers;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Received*>(user)->body.append(data, size * count);
    return size * count;
}

// curl calls this once for each header line, status line and closing blank line included. Lines
// without a colon are skipped, and the split is at the first one, so a value such as an address
// keeps its own colons.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* got = static_cast<Received*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        got->headers.clear();  // a new response block (after 100 Continue): only the last one counts
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return size * count;
    std::string name = lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    auto& slot = got->headers[name];
    slot = slot.empty() ? std::string(value) : slot + ", " + std::string(value);
    return size * count;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::optional<Url> parse_url(std::string_view url) {
    // The whole address is searched, query included. Some URL readers take a backslash for a slash
    // and would find another host than this code does.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    Url out;
    out.scheme = lower(url.substr(0, sep));
    if (out.scheme == "http") out.port = 80;
    else if (out.scheme == "https") out.port = 443;
    else return std::nullopt;

    std::string_view rest = url.substr(sep + 3);
    auto auth_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, auth_end);
    // Without this test, substr would throw out_of_range when nothing follows the authority.
    std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
    // Userinfo is how "http://good@evil/" reaches evil; the pages never need it.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority, port;
    // An IPv6 address holds colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" gives host "[::1]" and port "8080".
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    if (!valid_host(host)) return std::nullopt;
    out.host = lower(host);
    if (!port.empty()) {
        // Five digits at most keep stoi from overflowing; 99999 gets this far and falls to the
        // range check.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        int n = std::stoi(std::string(port));
        if (n < 1 || n > 65535) return std::nullopt;
        out.port = n;
    }
    std::string_view path = tail.substr(0, tail.find_first_of("?#"));
    out.path = path.empty() ? "/" : std::string(path);
    return out;
}

// Both sides go through parse_url, so the host's case and a written default port make no
// difference: "Shop:80" matches an http pattern for "shop". A pattern that does not parse is
// skipped, and an empty list allows nothing.
bool in_scope(std::string_view url, const std::vector<std::string>& patterns) {
    auto u = parse_url(url);
    if (!u || climbs_out(u->path)) return false;
    for (const auto& pattern : patterns) {
        auto p = parse_url(pattern);
        if (!p || p->scheme != u->scheme || p->host != u->host || p->port != u->port) continue;
        if (p->path.ends_with("*")) {
            if (u->path.starts_with(std::string_view(p->path).substr(0, p->path.size() - 1))) return true;
        } else if (u->path == p->path) {
            return true;
        }
    }
    return false;
}

Request request_from_message(const CommandMessage& m) {
    Request r;
    r.url = arg_text(m, "url");
    if (auto method = arg_text_or_null(m, "method")) r.method = *method;
    if (!arg_any(m, "headers").is_null()) {
        // Kept in a named variable because items() refers to it: a temporary could be gone before
        // the loop's first round.
        const Json headers = arg_object(m, "headers");
        for (const auto& [name, value] : headers.items()) {
            if (!value.is_string()) throw ArgumentError(m.name + ": the header '" + name + "' must be text.");
            r.headers[name] = value.get<std::string>();
        }
    }
    // bodyBase64 wins when both bodies are given. Decoded bytes never outnumber the base64
    // characters, so its length is room enough until len gives the true size.
    if (auto b64 = arg_text_or_null(m, "bodyBase64")) {
        r.body.resize(b64->size());
        size_t len = 0;
        if (sodium_base642bin(r.body.data(), r.body.size(), b64->data(), b64->size(), " \t\r\n", &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0)
            throw ArgumentError(m.name + ": the argument 'bodyBase64' must be base64 text.");
        r.body.resize(len);
    } else if (auto body = arg_text_or_null(m, "body")) {
        r.body.assign(body->begin(), body->end());
    }
    return r;
}

Json fetch(const Request& request, const std::vector<std::string>& scope) {
    if (!in_scope(request.url, scope)) throw FetchError(request.url + " is outside what this program may reach.");

    std::string method = request.method;
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::vector<std::string> kMethods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
        throw FetchError("The request method '" + request.method + "' is not one this program sends.");

    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw FetchError("The HTTP client could not be started.");

    // Frees the list on every way out, throws included; curl reads it during the transfer without
    // copying it.
    struct HeaderList {
        curl_slist* head = nullptr;
        ~HeaderList() { curl_slist_free_all(head); }
    } header_list;
    bool has_type = false;
    auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(header_list.head, line.c_str());
        if (!grown) throw FetchError("The request could not be prepared.");
        header_list.head = grown;
    };
    for (const auto& [name, value] : request.headers) {
        // A line break in a header would let the page write its own request lines.
        if (name.empty() || !std::all_of(name.begin(), name.end(), token_char) ||
            value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw FetchError("The request header '" + lossy_utf8(name) + "' is not a valid header.");
        if (lower(name) == "content-type") has_type = true;
        // curl's notation: "Name;" sends a header with no value, whereas "Name:" would drop it.
        add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!has_type) add_header("Content-Type:");  // no made-up form type when the page gave none
    // Stops curl from sending "Expect: 100-continue" with a larger body and waiting for a
    // go-ahead.
    add_header("Expect:");

    Received got;
    char error_text[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect could lead out of scope
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);  // connecting only: an answer is waited for however long
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &got);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.head);
    // Without NOBODY curl would wait for a body that a HEAD answer does not carry. A body in the
    // request is not sent.
    if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // The size goes first: COPYPOSTFIELDS copies that many bytes, where otherwise it would
        // stop at the first NUL. An empty body passes "" because a vector's data() may be null.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
        // The POST options carry the body and only the method's name changes, so a GET with a body
        // comes this way too.
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode rc = curl_easy_perform(h);
    // Only a failed transfer throws; a 404 or a redirect is an answer, passed on with its status.
    if (rc != CURLE_OK) {
        std::string why = error_text[0] ? error_text : curl_easy_strerror(rc);
        throw FetchError("Could not reach " + request.url + ": " + lossy_utf8(why) + ".");
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    Json headers = Json::object();
    // nlohmann's dump throws on invalid UTF-8 by default, and header bytes can be anything.
    for (const auto& [name, value] : got.headers) headers[lossy_utf8(name)] = lossy_utf8(value);
    Json answer = {{"status", status}, {"headers", headers}};
    std::size_t bad = 0;
    if (valid_utf8(got.body, bad)) {
        answer["body"] = got.body;
    } else {
        // The text shows a replacement character for each bad byte; the base64 copy keeps the
        // exact bytes.
        answer["body"] = lossy_utf8(got.body);
        answer["bodyBase64"] = to_base64(got.body);
    }
    return answer;
}

} // namespace nurvo::fw::http
