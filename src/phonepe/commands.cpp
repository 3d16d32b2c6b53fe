/*
 * Serves the gate's requests about the one outside window that shows the PhonePe dashboard.
 * Connect numbers a new window, sets the shared flags, opens it and then starts the watcher
 * thread, which polls the page and carries out park and unpark requests. The other commands find
 * the window by the same label and work on the same flags. Reading and removing cookies happen on
 * threads of their own, which answer through a copy of the message's resolver.
 */
#include "commands.h"

#include <memory>
#include <mutex>

#include "framework/args.h"
#include "framework/http_plugin.h"
#include "phonepe.h"
#include "side/runtime.h"
#include "side/window.h"
#include "watcher.h"

namespace nurvo::phonepe {

namespace {

const char* const kNotOpen = "the PhonePe window is not open";
const char* const kClosing = "The program is closing; PhonePe did not run this.";

// Two connects at once: the second finds the first's window.
std::mutex g_connect;

} // namespace

// Opens a window only when none exists under the label. A quiet connect opens it off screen and
// marks it as parked; with a window already there, a quiet connect leaves it as it is.
void phonepe_connect(fw::App& app, fw::CommandMessage& m) {
    const bool quiet = fw::arg_bool(m, "quiet");
    auto& p = app.platform();
    Flags& f = flags();
    std::lock_guard lock(g_connect);
    if (p.exists(kLabel)) {
        if (!quiet) {
            f.unpark_asked.exchange(true);  // the watcher brings a parked window back
            p.unminimize(kLabel);
            p.focus(kLabel);
        }
        m.resolver.resolve("already open");
        return;
    }
    // fetch_add gives back the old value, hence the + 1: the first window is number 1. A watcher
    // left from an earlier window finds the mismatch on its next round and ends without touching
    // parked.
    const std::uint64_t window = f.window.fetch_add(1) + 1;  // before anything of the old one's is cleared
    f.park_asked.exchange(false);
    f.unpark_asked.exchange(false);
    f.parked.exchange(quiet);
    // Starts the count that poll_answer measures silence against; 0 means a window opened in view,
    // which is not checked for silence.
    f.quiet_since.exchange(quiet ? side::unix_seconds() : 0);

    const auto& d = app.definition();
    if (!fw::http::parse_url(d.phonepe_url)) {
        m.resolver.reject("bad url");
        return;
    }
    fw::OutsideWindow w;
    w.label = kLabel;
    w.url = d.phonepe_url;
    w.title = "PhonePe — sign in; this window puts itself away";
    w.inner = {1040, 760};
    w.position = quiet ? fw::Point{-32000, -32000} : fw::Point{};
    w.centred = !quiet;  // placed before it maps: centring a window not yet sized puts it askew
    w.taskbar_button = !quiet;
    w.start_script = reader_script(d);
    w.script_domain = d.phonepe_domain;  // the dashboard's frames hand rows up too
    if (std::string error = p.open_outside_window(w); !error.empty()) {
        m.resolver.reject(error);
        return;
    }
    if (quiet) side::start_thread([&app, window] { park_later(app, window); });
    // The number is captured by value and ties the thread to this window. The note is shared
    // because a poll's answer may still come in after the watcher has returned.
    side::start_thread([&app, window, last = std::make_shared<LastNote>()] { watcher(app, last, window); });
    m.resolver.resolve("opened");
}

// True for a parked window too: only its existence is asked.
void phonepe_open(fw::App& app, fw::CommandMessage& m) { m.resolver.resolve(app.platform().exists(kLabel)); }

void phonepe_parked(fw::App&, fw::CommandMessage& m) { m.resolver.resolve(flags().parked.load()); }

void phonepe_show(fw::App& app, fw::CommandMessage& m) {
    auto& p = app.platform();
    if (!p.exists(kLabel)) {
        m.resolver.reject(kNotOpen);
        return;
    }
    Flags& f = flags();
    f.parked.exchange(false);
    f.park_asked.exchange(false);
    f.unpark_asked.exchange(false);
    side::bring_back(p, kLabel);
    m.resolver.resolve(nullptr);
}

// With no window there is nothing to hide and the answer is still null, where phonepe_show
// rejects.
void phonepe_hide(fw::App& app, fw::CommandMessage& m) {
    auto& p = app.platform();
    if (p.exists(kLabel)) {
        side::park_inline(p, kLabel);
        // While this is set and no unpark is asked, each round of the watcher parks the window
        // again.
        flags().parked.exchange(true);
    }
    m.resolver.resolve(nullptr);
}

// The watcher is not stopped here: on its next round it finds the window gone, or a newer number,
// and ends by itself.
void phonepe_close(fw::App& app, fw::CommandMessage& m) {
    auto& p = app.platform();
    if (p.exists(kLabel)) p.close(kLabel);
    flags().parked.exchange(false);
    m.resolver.resolve(nullptr);
}

// Counts the cookies of the domain and the hosts under it, but takes the sign-in's end from the
// http-only ones alone. With http-only cookies ending at 500 and 300, one http-only without an end
// and one ordinary cookie, it gives cookies 4, signinEnds 300 and sessionOnly 1. With no dated
// http-only cookie signinEnds is null.
fw::Json session_of(const std::vector<fw::CookieFacts>& cookies, const std::string& domain) {
    std::int64_t count = 0, session_only = 0;
    std::optional<std::int64_t> earliest;
    for (const auto& c : cookies) {
        if (c.domain.empty()) continue;
        const std::string host = c.domain.starts_with(".") ? c.domain.substr(1) : c.domain;
        if (!host_on_domain(host, domain)) continue;
        ++count;
        if (!c.http_only) continue;
        if (!c.ends) ++session_only;
        else earliest = earliest ? std::min(*earliest, *c.ends) : *c.ends;
    }
    return {{"open", true}, {"cookies", count}, {"signinEnds", earliest ? fw::Json(*earliest) : fw::Json(nullptr)},
            {"sessionOnly", session_only}};
}

// A closed window is an answer and not an error: "open" is false and the cookie fields are left
// out.
void phonepe_session(fw::App& app, fw::CommandMessage& m) {
    if (!app.platform().exists(kLabel)) {
        m.resolver.resolve({{"open", false}});
        return;
    }
    // Copied, because m is only a reference and this call returns before the thread answers.
    fw::Resolver r = m.resolver;
    // The read waits on the window thread: a thread of its own, not one of the pool's.
    const bool started = side::start_thread([&app, r] {
        std::vector<fw::CookieFacts> cookies;
        if (std::string error = app.platform().read_cookies(kLabel, cookies); !error.empty()) {
            r.reject(error);
            return;
        }
        r.resolve(session_of(cookies, app.definition().phonepe_domain));
    });
    // A thread that did not start cannot answer, so the caller gets its refusal here.
    if (!started) r.reject(kClosing);
}

void phonepe_forget(fw::App& app, fw::CommandMessage& m) {
    auto& p = app.platform();
    if (p.exists(kLabel)) p.close(kLabel);
    flags().parked.exchange(false);
    fw::Resolver r = m.resolver;
    // The removal waits on the window thread: a thread of its own, not one of the pool's.
    const bool started = side::start_thread([&app, r] {
        const std::string domain = app.definition().phonepe_domain;
        // Picks the cookies that session_of would count: one leading dot cut, then the domain or a
        // host under it. An empty domain picks none.
        auto whose = [domain](const std::string& site) {
            return host_on_domain(site.starts_with(".") ? site.substr(1) : site, domain);
        };
        if (std::string error = app.platform().forget_cookies(whose); !error.empty()) {
            r.reject(error);
            return;
        }
        r.resolve(nullptr);
    });
    if (!started) r.reject(kClosing);
}

} // namespace nurvo::phonepe
