#include "updater.h"

#include <fcntl.h>
#include <poll.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <curl/curl.h>
#include <sodium.h>

namespace nurvo::fw::updates {

namespace {

const char* const kNoFeed = "Could not fetch a valid release JSON from the remote";
const char* const kNotInstalled = " Nothing was installed.";
const char* const kStopped = "The download was stopped.";
const char* const kStalled = "The download stalled: nothing came from the server for a minute, so it was stopped.";
const char* const kBroken = "The download stopped before the whole update came; try again when the line is steady.";
const char* const kDiskFull = "The disk is full, so the update could not be saved; free some space and try again.";
const char* const kNoAccess =
    "The program's folder can be changed only by whoever installed the program, so ask them to update it.";

std::atomic<std::uint64_t> stop_epoch{0};
std::atomic<std::int64_t> stall_ms{60000};
std::atomic<std::int64_t> start_ms{120000};

// The detail behind a plain sentence goes to the error output, for whoever looks.
[[noreturn]] void fail(const std::string& sentence, const std::string& detail) {
    if (!detail.empty()) std::cerr << "update: " << detail << std::endl;
    throw UpdateError(sentence);
}

void curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- Versions ----

struct Version {
    std::uint64_t core[3]{};
    std::vector<std::string> pre;  // empty for a release
};

bool is_number(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = s.find(by, start);
        parts.push_back(s.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::optional<Version> read_version(std::string text) {
    if (text.starts_with("v")) text.erase(0, 1);
    text = text.substr(0, text.find('+'));  // build data does not order versions
    Version v;
    auto dash = text.find('-');
    if (dash != std::string::npos) {
        v.pre = split(text.substr(dash + 1), '.');
        for (const auto& p : v.pre)
            if (p.empty()) return std::nullopt;
        text.erase(dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        const auto& p = core[static_cast<std::size_t>(i)];
        if (!is_number(p)) return std::nullopt;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v.core[i]);
        if (ec != std::errc()) return std::nullopt;
    }
    return v;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);  // a release is newer
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool an = is_number(a[i]), bn = is_number(b[i]);
        if (an && bn) {
            if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        } else if (an != bn) {
            return an ? -1 : 1;  // numbers come before words
        } else if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- HTTP ----

struct Answer {
    long status = 0;
    std::string reason;
    std::optional<std::uint64_t> length;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& a = *static_cast<Answer*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.starts_with("HTTP/")) {  // a new answer (after a redirect or a 100): start again
        a = Answer{};
        auto sp = line.find(' ');
        auto sp2 = sp == std::string::npos ? sp : line.find(' ', sp + 1);
        if (sp != std::string::npos) a.status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
        if (sp2 != std::string::npos) a.reason = line.substr(sp2 + 1);
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) a.length = n;
        }
    }
    return size * count;
}

struct Transfer {
    Answer answer;
    std::function<bool(const char*, std::size_t)> body;  // false stops the transfer
    std::string refusal;  // why the body stopped it, when it did
    // Watched by the progress callback: a stop asked for, or nothing received for too long.
    std::uint64_t epoch = stop_epoch.load();
    curl_off_t seen = -1;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    const char* ended = nullptr;
};

int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (stop_epoch.load() != t.epoch) {
        t.ended = kStopped;
        return 1;
    }
    auto clock = std::chrono::steady_clock::now();
    if (now != t.seen) {
        t.seen = now;
        t.last = clock;
    } else if (clock - t.last > std::chrono::milliseconds(stall_ms.load())) {
        t.ended = kStalled;
        return 1;
    }
    return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    if (stop_epoch.load() != t.epoch) {  // not a byte kept after a stop
        t.refusal = kStopped;
        return 0;
    }
    return t.body(data, size * count) ? size * count : 0;
}

bool success(long status) { return status >= 200 && status < 300; }

// One GET; throws UpdateError with curl's words when no answer came.
void get(const std::string& url, const char* accept, Transfer& t) {
    curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw UpdateError("The network library could not start.");
    curl_slist* headers = curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str());
    char error_text[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);  // packages often sit behind a redirect; the signature guards them
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t.answer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    if (rc == CURLE_WRITE_ERROR && !success(t.answer.status)) return;  // stopped by the body: the caller says why
    if (rc == CURLE_WRITE_ERROR && !t.refusal.empty()) throw UpdateError(t.refusal);
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.ended) throw UpdateError(t.ended);
    if (rc != CURLE_OK) fail(kBroken, error_text[0] ? error_text : curl_easy_strerror(rc));
}

// ---- Signatures ----

Bytes from_base64(const std::string& text) {
    Bytes out(text.size() * 3 / 4 + 3);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw UpdateError("");
    out.resize(len);
    return out;
}

std::vector<std::string> lines_of(const Bytes& text) {
    std::string s(text.begin(), text.end());
    std::vector<std::string> lines;
    for (auto& l : split(s, '\n')) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// ---- The mark of an update on trial ----

std::string boot_id() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Json read_mark(const std::filesystem::path& mark) {
    std::ifstream in(mark, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    Json j = Json::parse(text.str(), nullptr, false);
    return j.is_object() ? j : Json(nullptr);
}

std::string text_at(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// The mark once the old program is back: read by it, once.
std::string put_back_text(const Json& trial) {
    return Json{{"state", "put back"}, {"from", text_at(trial, "from")}, {"to", text_at(trial, "to")}}.dump();
}

// Whole or not at all: written beside, then renamed over. Only calls that are
// safe after a fork, since the watcher writes it too.
bool write_whole(const char* part, const char* path, const char* text, std::size_t n) {
    int fd = ::open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, text + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    bool ok = ::close(fd) == 0 && done == n;
    return ok && ::rename(part, path) == 0;
}

bool write_mark(const std::filesystem::path& mark, const std::string& text) {
    const std::string part = mark.string() + ".part";
    return write_whole(part.c_str(), mark.c_str(), text.data(), text.size());
}

} // namespace

void stop_transfers() { stop_epoch.fetch_add(1); }

std::uint64_t stops_so_far() { return stop_epoch.load(); }

void set_stall_limit(std::chrono::milliseconds limit) { stall_ms.store(limit.count()); }

void set_start_limit(std::chrono::milliseconds limit) { start_ms.store(limit.count()); }

std::chrono::milliseconds start_limit() { return std::chrono::milliseconds(start_ms.load()); }

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
    auto va = read_version(a), vb = read_version(b);
    if (!va || !vb) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
    return compare_pre(va->pre, vb->pre);
}

std::optional<Release> check(const std::string& feed_url, const std::string& current) {
    std::string body;
    Transfer t;
    t.body = [&](const char* data, std::size_t n) {
        if (body.size() + n > 1 << 20) return false;  // no feed is this long
        body.append(data, n);
        return true;
    };
    try {
        get(feed_url, "application/json", t);
    } catch (const UpdateError&) {
        throw UpdateError(kNoFeed);
    }
    if (!success(t.answer.status)) throw UpdateError(kNoFeed);
    Json feed = Json::parse(body, nullptr, false);
    if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string()) throw UpdateError(kNoFeed);
    Release r;
    r.version = feed["version"].get<std::string>();
    auto order = compare_versions(r.version, current);
    if (!order) throw UpdateError("The update feed's version \"" + r.version + "\" does not read as a version.");
    if (*order <= 0) return std::nullopt;
    if (feed.contains("notes") && feed["notes"].is_string()) r.notes = feed["notes"].get<std::string>();
    const Json* entry = nullptr;
    if (feed.contains("platforms") && feed["platforms"].is_object() && feed["platforms"].contains(kPlatform))
        entry = &feed["platforms"][kPlatform];
    if (!entry || !entry->is_object())
        throw UpdateError(std::string("The update feed has no package for this computer (") + kPlatform + ").");
    for (const char* field : {"url", "signature"})
        if (!entry->contains(field) || !(*entry)[field].is_string() || (*entry)[field].get<std::string>().empty())
            throw UpdateError(std::string("The update feed's package for ") + kPlatform + " has no " + field + ".");
    r.url = (*entry)["url"].get<std::string>();
    r.signature = (*entry)["signature"].get<std::string>();
    if (entry->contains("size") && (*entry)["size"].is_number_unsigned()) r.size = (*entry)["size"].get<std::uint64_t>();
    return r;
}

Fresh::Fresh(const std::string& executable) {
    namespace fs = std::filesystem;
    const fs::path target(executable);
    // Created exclusively: never through a file or link someone left there.
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char suffix[17];
    sodium_bin2hex(suffix, sizeof suffix, random, sizeof random);
    path_ = target.parent_path() / ("." + target.filename().string() + ".new-" + suffix);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    // Held while it is written: a start finding it unheld knows its writer is gone.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
    if (fd_ < 0) {
        int err = errno;
        std::string detail = path_.string() + ": " + std::strerror(err);
        path_.clear();
        fail(err == ENOSPC || err == EDQUOT ? kDiskFull : kNoAccess, detail);
    }
}

Fresh::~Fresh() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

Bytes Fresh::read() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(kBroken, std::strerror(errno));
    Bytes out(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(kBroken, path_.string() + ": could not be read back");
        got += static_cast<std::size_t>(n);
    }
    return out;
}

void Fresh::close() {
    int err = ::fsync(fd_) != 0 ? errno : 0;
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    if (err) fail(err == ENOSPC || err == EDQUOT ? kDiskFull : kNoAccess, path_.string() + ": " + std::strerror(err));
}

void download(const std::string& url, Fresh& into, std::uint64_t bound, const Progress& progress,
              std::uint64_t since) {
    bound = std::min(bound, kPackageCeiling);
    const std::string larger = "The update is larger than its feed says." + std::string(kNotInstalled);
    std::uint64_t written = 0;
    bool checked = false;
    Transfer t;
    t.epoch = since;
    t.body = [&](const char* data, std::size_t n) {
        if (!success(t.answer.status)) return false;
        if (!checked) {  // before a byte is kept: a length past the bound, or past the disk's room
            checked = true;
            if (t.answer.length && *t.answer.length > bound) {
                t.refusal = larger;
                return false;
            }
            struct statvfs room {};
            if (t.answer.length && ::fstatvfs(into.fd(), &room) == 0 &&
                static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < *t.answer.length) {
                std::cerr << "update: " << *t.answer.length << " bytes do not fit in " << into.path().parent_path() << std::endl;
                t.refusal = kDiskFull;
                return false;
            }
        }
        if (written + n > bound) {
            t.refusal = larger;
            return false;
        }
        for (std::size_t done = 0; done < n;) {
            ssize_t w = ::write(into.fd(), data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                int err = w < 0 ? errno : EIO;
                std::cerr << "update: " << into.path() << ": " << std::strerror(err) << std::endl;
                t.refusal = err == ENOSPC || err == EDQUOT ? kDiskFull : kNoAccess;
                return false;
            }
            done += static_cast<std::size_t>(w);
        }
        written += n;
        progress(n, t.answer.length);
        return true;
    };
    get(url, "application/octet-stream", t);
    if (!success(t.answer.status)) {
        std::string status = std::to_string(t.answer.status);
        if (!t.answer.reason.empty()) status += " " + t.answer.reason;
        throw UpdateError("Download request failed with status: " + status);
    }
    if (t.answer.length && written != *t.answer.length) fail(kBroken, "the answer ended short of its length");
}

bool is_program(const Bytes& p) {
    // The ELF header: 64-bit, little-endian, an executable or a position-independent one, for x86-64.
    if (p.size() < 64 || p[0] != 0x7f || p[1] != 'E' || p[2] != 'L' || p[3] != 'F' || p[4] != 2 || p[5] != 1) return false;
    const unsigned type = p[16] | (p[17] << 8), machine = p[18] | (p[19] << 8);
    return (type == 2 || type == 3) && machine == 62;
}

std::string verify(const Bytes& package, const std::string& signature_b64, const std::string& public_key_b64) {
    if (sodium_init() < 0) throw UpdateError("The signature library could not start." + std::string(kNotInstalled));
    // The key file: a comment line, then base64 of "Ed", the key id (8) and the key (32).
    Bytes key;
    try {
        auto lines = lines_of(from_base64(public_key_b64));
        if (lines.size() >= 2) key = from_base64(lines[1]);
    } catch (const UpdateError&) {
        key.clear();
    }
    if (key.size() != 42 || key[0] != 'E' || key[1] != 'd')
        throw UpdateError("This program holds no usable update key, so no update can be trusted." +
                          std::string(kNotInstalled));

    // The signature file: comment, base64 of the algorithm (2), key id (8) and
    // signature (64), "trusted comment: …", then base64 of the global signature.
    const std::string unreadable = "The update's signature cannot be read." + std::string(kNotInstalled);
    Bytes sig, global;
    std::string trusted;
    try {
        auto lines = lines_of(from_base64(signature_b64));
        if (lines.size() < 4 || !lines[2].starts_with("trusted comment: ")) throw UpdateError(unreadable);
        sig = from_base64(lines[1]);
        trusted = lines[2].substr(17);
        global = from_base64(lines[3]);
    } catch (const UpdateError&) {
        throw UpdateError(unreadable);
    }
    if (sig.size() != 74 || global.size() != crypto_sign_BYTES || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
        throw UpdateError(unreadable);
    if (sodium_memcmp(sig.data() + 2, key.data() + 2, 8) != 0)
        throw UpdateError("The update was signed with another key than this program's." + std::string(kNotInstalled));

    const unsigned char* pk = key.data() + 10;
    const unsigned char* signature = sig.data() + 10;
    bool ok;
    if (sig[1] == 'D') {  // prehashed: the signature covers the package's BLAKE2b-512 hash
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, package.data(), package.size(), nullptr, 0);
        ok = crypto_sign_verify_detached(signature, hash, sizeof hash, pk) == 0;
    } else {
        ok = crypto_sign_verify_detached(signature, package.data(), package.size(), pk) == 0;
    }
    if (!ok) throw UpdateError("The update does not match its signature." + std::string(kNotInstalled));

    Bytes signed_comment(signature, signature + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global.data(), signed_comment.data(), signed_comment.size(), pk) != 0)
        throw UpdateError("The update's signed comment does not match its signature." + std::string(kNotInstalled));
    return trusted;
}

std::filesystem::path trial_of(const std::filesystem::path& executable) {
    return executable.parent_path() / ("." + executable.filename().string() + ".next");
}

std::filesystem::path place_of(const std::filesystem::path& running) {
    const std::string name = running.filename().string();
    if (name.size() > 6 && name.front() == '.' && name.ends_with(".next"))
        return running.parent_path() / name.substr(1, name.size() - 6);
    return running;
}

std::filesystem::path mark_of(const std::filesystem::path& executable) {
    return executable.parent_path() / ("." + executable.filename().string() + ".update");
}

void started_up(const std::string& running) {
    const std::filesystem::path self(running), place = place_of(self), mark = mark_of(place);
    if (self == place || text_at(read_mark(mark), "state") != "trial") return;
    // The watcher's removal of the trial file decides a race with it: whichever comes first stands.
    if (::rename(self.c_str(), place.c_str()) == 0) ::unlink(mark.c_str());
}

Trial settle_at_start(const std::string& running) {
    namespace fs = std::filesystem;
    const fs::path self(running), place = place_of(self), trial = trial_of(place), mark = mark_of(place);
    if (self == trial) return Trial::None;  // the new version itself, started by its watcher
    // Partial downloads whose writer is gone: an update ended without tidying.
    const std::string partial = "." + place.filename().string() + ".new-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(place.parent_path(), ec)) {
        if (!entry.path().filename().string().starts_with(partial)) continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
        ::close(fd);
    }
    const Json mark_now = read_mark(mark);
    if (text_at(mark_now, "state") != "trial") {
        ::unlink(trial.c_str());  // a trial file without its mark starts nothing
        return Trial::None;
    }
    if (::access(trial.c_str(), F_OK) != 0) {  // nothing left on trial
        ::unlink(mark.c_str());
        return Trial::None;
    }
    const bool same_start = text_at(mark_now, "boot") == boot_id();
    const bool in_time = mark_now.contains("until") && mark_now["until"].is_number_integer() &&
                         now_ms() <= mark_now["until"].get<std::int64_t>();
    if (same_start && in_time) return Trial::Live;
    // Overdue, or cut off by the computer starting over: the program in its
    // place is still the old one; the new one goes.
    // Marked first, so the watcher, should one be left, finds why the trial file went and ends the new one.
    write_mark(mark, put_back_text(mark_now));
    if (::unlink(trial.c_str()) != 0) ::unlink(mark.c_str());  // it took its place a moment ago
    return Trial::None;
}

std::optional<PutBack> take_put_back(const std::string& executable) {
    const auto mark = mark_of(place_of(executable));
    Json j = read_mark(mark);
    if (text_at(j, "state") != "put back") return std::nullopt;
    ::unlink(mark.c_str());
    return PutBack{text_at(j, "to"), text_at(j, "from")};
}

void install(Fresh& fresh, const std::string& executable, Starter& starter, const std::string& from,
             const std::string& to) {
    namespace fs = std::filesystem;
    const fs::path target(executable), trial = trial_of(target), mark = mark_of(target);
    struct stat running {};
    mode_t mode = ::stat(target.c_str(), &running) == 0 ? (running.st_mode & 07777) : 0755;
    if (::fchmod(fresh.fd(), mode) != 0) fail(kNoAccess, fresh.path().string() + ": " + std::strerror(errno));
    fresh.close();
    // The mark first: a trial file is never found without it saying how long it may take.
    const Json mark_text = {{"state", "trial"}, {"from", from}, {"to", to}, {"boot", boot_id()},
                            {"until", now_ms() + start_limit().count()}};
    if (!write_mark(mark, mark_text.dump())) fail(kNoAccess, mark.string() + ": " + std::strerror(errno));
    if (::rename(fresh.path().c_str(), trial.c_str()) != 0) {
        int err = errno;
        ::unlink(mark.c_str());
        fail(kNoAccess, trial.string() + ": " + std::strerror(err));
    }
    fresh.installed();
    try {
        starter.start(trial.string(), target.string());
    } catch (...) {
        ::unlink(trial.c_str());  // nothing started: the old program was never moved
        ::unlink(mark.c_str());
        throw;
    }
}

void AfterExitStarter::start(const std::string& trial_path, const std::string& place_path) {
    // A handle on the old process, read by the child: it turns readable once
    // everything that process held (its data folder's lock) is let go.
    const pid_t old = after_ > 0 ? static_cast<pid_t>(after_) : ::getpid();
    int self = static_cast<int>(::syscall(SYS_pidfd_open, old, 0));
    if (self < 0)
        throw UpdateError("The new version could not be started (" + std::string(std::strerror(errno)) + ").");
    // Everything the watcher needs is made before the fork: after it, only plain system calls.
    auto text = [](const std::string& s) { return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1); };
    std::vector<char> trial = text(trial_path), place = text(place_path);
    const auto mark = mark_of(place_path);
    std::vector<char> mark_path = text(mark.string()), mark_part = text(mark.string() + ".part");
    const std::string back = put_back_text(read_mark(mark));
    const long limit_ms = static_cast<long>(start_limit().count());
    // Both run under the program's own name.
    char* trial_argv[] = {place.data(), nullptr};
    char* place_argv[] = {place.data(), nullptr};
    pid_t child = ::fork();
    if (child == 0) {
        // Only calls safe after a fork from here on.
        ::setsid();
        pollfd p{self, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        // The watcher holds nothing of the old program's (its data folder's
        // lock above all), so the new one finds the folder free.
        for (int fd = 3; fd < 4096; ++fd) ::close(fd);
        pid_t fresh = ::fork();
        if (fresh == 0) {
            ::setpgid(0, 0);  // a group of its own, so that all it started ends with it
            ::execv(trial.data(), trial_argv);
            ::_exit(127);
        }
        timespec began{};
        ::clock_gettime(CLOCK_MONOTONIC, &began);
        // The new program takes the program's place once its first screen is
        // up. Should it end (or not start), or not be up in time, it goes and
        // the old program, never moved, starts again.
        const timespec tick{0, 100 * 1000 * 1000};
        for (;;) {
            int status = 0;
            // The trial file gone: taken its place, or ended by a start that
            // found it overdue (and runs the old program), when the mark says put back.
            const auto gone = [&] {
                char text[1024] = {0};
                const int fd = ::open(mark_path.data(), O_RDONLY | O_CLOEXEC);
                const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
                if (fd >= 0) ::close(fd);
                if (n > 0 && std::strstr(text, "\"put back\"") && fresh > 0) {
                    ::kill(-fresh, SIGKILL);
                    ::kill(fresh, SIGKILL);
                    while (::waitpid(fresh, &status, 0) < 0 && errno == EINTR) {
                    }
                }
                ::_exit(0);
            };
            if (::access(trial.data(), F_OK) != 0) gone();
            const bool ended = fresh < 0 || ::waitpid(fresh, &status, WNOHANG) == fresh;
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long waited = (now.tv_sec - began.tv_sec) * 1000 + (now.tv_nsec - began.tv_nsec) / 1000000;
            if (ended || waited >= limit_ms) {
                // Removed first: should the new one come up meanwhile, it finds its file gone and stays out.
                if (::unlink(trial.data()) != 0) gone();
                if (!ended) {
                    ::kill(-fresh, SIGKILL);
                    ::kill(fresh, SIGKILL);
                    while (::waitpid(fresh, &status, 0) < 0 && errno == EINTR) {
                    }
                }
                write_whole(mark_part.data(), mark_path.data(), back.data(), back.size());
                ::execv(place.data(), place_argv);
                ::_exit(127);
            }
            ::nanosleep(&tick, nullptr);
        }
    }
    int err = errno;
    ::close(self);
    if (child < 0)
        throw UpdateError("The new version could not be started (" + std::string(std::strerror(err)) + ").");
}

} // namespace nurvo::fw::updates
