#include "vouchers.h"

#include <array>
#include <cctype>
#include <mutex>
#include <string_view>

#include "framework/args.h"
#include "framework/http_plugin.h"

namespace nurvo::host {

namespace {

constexpr const char* kLabel = "vouchers";

// Two opens at once: the second finds the first's window.
std::mutex g_open;

// The scheme before the first ':', lower-cased; "" when the text has none
// (a relative address, or letters that cannot make a scheme).
std::string scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return "";
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return "";
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

} // namespace

std::string voucher_address_problem(const std::string& url, const std::string& live, const std::string& test) {
    const auto on = [&](const std::string& prefix) { return !prefix.empty() && url.starts_with(prefix); };
    if (!on(live) && !on(test)) return "refused: not a Hubble voucher address";
    if (!fw::http::parse_url(url)) return "bad url";
    return "";
}

bool voucher_navigation_allowed(const std::string& uri) {
    // Payment apps would take the payment off the page; files and the
    // program's own pages are no business of an outside page.
    static constexpr std::array<std::string_view, 8> kRefused = {"upi",     "tez",     "gpay", "intent",
                                                                 "phonepe", "paytmmp", "file", "nurvo"};
    const std::string scheme = scheme_of(uri);
    for (auto refused : kRefused)
        if (scheme == refused) return false;
    return true;
}

void open_vouchers(fw::App& app, fw::CommandMessage& m) {
    const std::string url = fw::arg_text(m, "url");
    const auto& d = app.definition();
    if (std::string problem = voucher_address_problem(url, d.voucher_live, d.voucher_test); !problem.empty()) {
        m.resolver.reject(problem);
        return;
    }
    auto& p = app.platform();
    std::lock_guard lock(g_open);
    if (p.exists(kLabel)) {
        if (std::string error = p.navigate(kLabel, url); !error.empty()) {
            m.resolver.reject(error);
            return;
        }
        p.unminimize(kLabel);
        p.focus(kLabel);
        m.resolver.resolve(nullptr);
        return;
    }
    fw::OutsideWindow w;
    w.label = kLabel;
    w.url = url;
    w.title = "Nurvo — Health vouchers";
    w.inner = {460, 780};
    w.least = {380, 560};
    w.navigation_allowed = voucher_navigation_allowed;
    if (std::string error = p.open_outside_window(w); !error.empty()) {
        m.resolver.reject(error);
        return;
    }
    p.centre(kLabel);
    m.resolver.resolve(nullptr);
}

void vouchers_shown(fw::App& app, fw::CommandMessage& m) { m.resolver.resolve(app.platform().exists(kLabel)); }

} // namespace nurvo::host
