/*
 * Holds the flags that the PhonePe commands and threads share, fills the reader script for the
 * dashboard's pages, and decides which hosts and addresses belong to PhonePe. The scheme and the
 * domain go into the script as JS string literals in place of its markers.
 */
#include "phonepe.h"

#include <cctype>

#include "framework/http_plugin.h"
#include "framework/types.h"

extern "C" const char nurvo_pp_reader_js[];
extern "C" const char nurvo_pp_poll_js[];

namespace nurvo::phonepe {

namespace {

// Replaces the first occurrence only; a text without the marker comes back unchanged.
std::string replace_marker(std::string text, const std::string& marker, const std::string& value) {
    const auto at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

// A JS string literal; bytes that are not UTF-8 cannot break out of it.
std::string quoted(const std::string& text) {
    // Everything outside ASCII is escaped, and bad bytes become a replacement character where the
    // default handler would throw.
    return fw::Json(text).dump(-1, ' ', true, fw::Json::error_handler_t::replace);
}

} // namespace

Flags& flags() {
    static Flags f;
    return f;
}

// The window number stays, so numbers keep counting up across a reset.
void reset_flags() {
    Flags& f = flags();
    f.parked = false;
    f.park_asked = false;
    f.unpark_asked = false;
    f.quiet_since = 0;
}

std::string reader_script(const config::Definition& d) {
    const auto url = fw::http::parse_url(d.phonepe_url);
    const std::string scheme = url ? url->scheme + ":" : "";  // no address: no page counts
    std::string script = replace_marker(nurvo_pp_reader_js, "__NV_PP_SCHEME__", quoted(scheme));
    return replace_marker(std::move(script), "__NV_PP_DOMAIN__", quoted(d.phonepe_domain));
}

const std::string& poll_script() {
    static const std::string script = nurvo_pp_poll_js;
    return script;
}

bool host_on_domain(const std::string& host, const std::string& domain) {
    if (domain.empty()) return false;
    std::string h = host;
    for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The dot belongs to the test: "x.<domain>" passes, "x<domain>" does not. Only the host is
    // lowered, so the domain must already be in lower case.
    return h == domain || (h.size() > domain.size() && h.ends_with("." + domain));
}

bool address_on_domain(const std::string& url, const config::Definition& d) {
    const auto at = fw::http::parse_url(url);
    const auto dashboard = fw::http::parse_url(d.phonepe_url);
    return at && dashboard && at->scheme == dashboard->scheme && host_on_domain(at->host, d.phonepe_domain);
}

} // namespace nurvo::phonepe
