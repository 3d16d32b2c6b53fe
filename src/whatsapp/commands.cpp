/*
 * Answers the page's WhatsApp commands by checking the window and the arguments, then changing the
 * shared state or handing longer work to a thread. Connecting opens the window off screen and
 * starts the parking and watcher threads. Press and send wait for the page, so they run on threads
 * and answer through a copied resolver. The others answer before they return.
 */
#include "commands.h"

#include "framework/args.h"
#include "page.h"
#include "send.h"
#include "state.h"
#include "watcher.h"

namespace nurvo::whatsapp {

namespace {

const char* const kNotOpen = "the WhatsApp window is not open";
const char* const kClosing = "The program is closing; WhatsApp did not run this.";

fw::OutsideWindow window_def(const fw::App& app) {
    fw::OutsideWindow w;
    w.label = kLabel;
    w.url = app.definition().whatsapp_url;
    w.title = "WhatsApp — Nurvo";
    w.inner = {1100, 780};
    w.position = {-32000, -32000};  // off every screen, quiet or not
    w.taskbar_button = false;
    w.start_script = page_script();
    return w;
}

} // namespace

// "+1 (234) 567-8901" becomes "12345678901". Leading zeros stay, so "0012" keeps all four digits.
std::string phone_digits(const std::string& phone) {
    std::string digits;
    for (char c : phone)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

void whatsapp_connect(fw::App& app, fw::CommandMessage& m) {
    const bool quiet = fw::arg_bool(m, "quiet");
    auto& p = app.platform();
    // A second connect changes nothing, so its quiet argument has no effect on the open window.
    if (p.exists(kLabel)) {
        m.resolver.resolve("already open");
        return;
    }
    State& s = state();
    // The flags are set before the window opens, so whatever reads them once it exists finds this
    // connection's values. quiet_since is 0 when the connect is not quiet.
    s.parked.exchange(true);
    s.held.exchange(false);
    s.quiet_since.exchange(quiet ? unix_seconds() : 0);
    if (std::string error = p.open_outside_window(window_def(app)); !error.empty()) {
        m.resolver.reject(error);
        return;
    }
    start_thread([&app] { park_later(app); });
    start_thread([&app] { watcher(app); });
    m.resolver.resolve("opened");
}

void whatsapp_status(fw::App& app, fw::CommandMessage& m) {
    State& s = state();
    const bool open = app.platform().exists(kLabel);
    // Flags can outlast the window, so parked, qr and expired are masked by open, and login reads
    // "closed". busy and me are reported either way.
    m.resolver.resolve({
        {"open", open},
        {"parked", open && s.parked},
        {"busy", s.busy.load()},
        {"login", open ? s.last_login.get() : "closed"},
        {"me", s.own_number.get()},
        {"qr", open ? s.code_picture.get() : ""},
        {"expired", open && s.code_expired},
    });
}

void whatsapp_show(fw::App& app, fw::CommandMessage& m) {
    if (!app.platform().exists(kLabel)) {
        m.resolver.reject(kNotOpen);
        return;
    }
    unpark_window(app.platform());
    m.resolver.resolve(nullptr);
}

void whatsapp_hide(fw::App& app, fw::CommandMessage& m) {
    if (app.platform().exists(kLabel)) {
        // Hiding ends the hold that a send waiting for a person put on the window. Without a
        // window the command still succeeds.
        state().held.exchange(false);
        whatsapp_park(app.platform());
    }
    m.resolver.resolve(nullptr);
}

void whatsapp_close(fw::App& app, fw::CommandMessage& m) {
    if (app.platform().exists(kLabel)) app.platform().close(kLabel);
    state().parked.exchange(false);
    state().held.exchange(false);
    m.resolver.resolve(nullptr);
}

void whatsapp_press(fw::App& app, fw::CommandMessage& m) {
    const std::string what = fw::arg_text(m, "what");
    // Only these two words pass, because the word is placed between the script's apostrophes
    // without any escaping.
    if (what != "use-here" && what != "refresh") {
        m.resolver.reject("unknown button");
        return;
    }
    if (!app.platform().exists(kLabel)) {
        m.resolver.reject(kNotOpen);
        return;
    }
    fw::Resolver r = m.resolver;
    const bool started = start_thread([&app, what, r] {
        auto& p = app.platform();
        // Puts the page script in again first, so that press has window.__nvWa to call even on a
        // page that lacks it.
        p.evaluate(kLabel, page_script());
        auto answer = eval_wait(p, kLabel, "window.__nvWa.press('" + what + "')", 4);
        r.resolve(answer ? *answer : "no answer");
    });
    if (!started) r.reject(kClosing);
}

void whatsapp_send(fw::App& app, fw::CommandMessage& m) {
    SendRequest rq;
    const std::string phone = fw::arg_text(m, "phone");
    rq.text = fw::arg_text(m, "text");
    rq.pdf = fw::arg_text_or_null(m, "pdf");
    rq.name = fw::arg_text_or_null(m, "name").value_or("bill.pdf");
    rq.automatic = fw::arg_bool(m, "auto");
    rq.digits = phone_digits(phone);
    // The count includes the country code: "12345678901" has 11 digits and passes, "2345678901"
    // has 10 and is refused before any thread starts.
    if (rq.digits.size() < 11 || rq.digits.size() > 15) {
        m.resolver.reject(fail_answer({}, "bad-number"));
        return;
    }
    fw::Resolver r = m.resolver;
    // A send waits minutes at a time: a thread of its own, not one of the pool's.
    const bool started = start_thread([&app, rq = std::move(rq), r] {
        SendAnswer answer = send_task(app, rq);
        if (answer.ok) r.resolve(answer.result);
        else r.reject(answer.failure);
    });
    if (!started) r.reject(kClosing);
}

} // namespace nurvo::whatsapp
