// The HTTP plug-in: the page's requests to the shop's server, checked
// against the definition's scope before any connection is made.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace nurvo::fw::http {

// scheme://host[:port]/path, as far as the scope check needs it.
struct Url {
    std::string scheme;  // lower case
    std::string host;    // lower case; IPv6 kept in brackets
    int port = 0;        // the scheme's default when none is written
    std::string path;    // "/" when none is written; without query or fragment
};

// nullopt for anything that is not a plain http(s) address: no userinfo,
// no blanks or control characters, a port of at most 65535.
std::optional<Url> parse_url(std::string_view url);

// True when url matches one pattern: same scheme, host and port, and a path
// under the pattern's ("origin/*" allows every path; no ".." segments).
bool in_scope(std::string_view url, const std::vector<std::string>& patterns);

struct Request {
    std::string url;
    std::string method = "GET";
    std::map<std::string, std::string> headers{};
    Bytes body{};
};

// A refusal or failure, its sentence ready for the page.
struct FetchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes one request and answers {status, headers:{lower-case names}, body}
// plus bodyBase64 when the body is not valid UTF-8. Redirects are never
// followed. Throws FetchError; an address outside the scope is refused
// before anything is sent.
Json fetch(const Request& request, const std::vector<std::string>& scope);

// The page's arguments {url, method, headers, body, bodyBase64} as a Request.
// Throws ArgumentError (args.h) for a missing or ill-typed one.
Request request_from_message(const CommandMessage& message);

} // namespace nurvo::fw::http
