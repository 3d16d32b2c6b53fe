/*
 * Polls the chat page in a loop and turns what it finds into shared state and events for the app.
 * A pass reads the login word, then parks a linked window, fetches the code picture, raises a
 * sign-in note or reports a changed login. The flags in State steer it: busy makes a pass leave
 * the page alone, and held forbids parking. The park-later entry reads the same flags through a
 * predicate.
 */
#include "watcher.h"

#include <string>

#include "page.h"
#include "state.h"

namespace nurvo::whatsapp {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kQuietLimit = 61;  // seconds before "has not come up"

std::string sentence_for(const std::string& key) {
    if (key == "conflict") return "WhatsApp is open somewhere else — Settings → WhatsApp → Use it here";
    if (key == "qr") return "WhatsApp needs the code scanned — Settings → WhatsApp";
    return "WhatsApp has not come up — Settings → WhatsApp shows the window";
}

std::string status_word(const std::string& login) {
    if (login == "qr") return "waiting for the code to be scanned";
    if (login == "ready") return "linked";
    if (login == "loading") return "loading";
    if (login == "conflict") return "open in another window";
    return "starting";
}

} // namespace

void watcher(fw::App& app) {
    State& s = state();
    auto& p = app.platform();
    int ready_count = 0;
    std::string last_note;
    for (;;) {
        // A false answer from the sleep ends the loop at once, with no event and no change to the
        // state.
        if (!clock().sleep(2500ms)) return;
        if (!p.exists(kLabel)) {
            s.parked.exchange(false);
            s.last_login.set("closed");
            emit_state(app, {{"login", "closed"}, {"note", "the WhatsApp window was closed"}});
            return;
        }
        if (s.busy) continue;  // a send has the page to itself
        if (s.parked && !s.held) park_window(app, kLabel);
        p.evaluate(kLabel, page_script());
        auto page = page_state(p);
        // Without a page state nothing below runs, so ready_count keeps its value and a failed
        // read does not break a run of ready passes.
        if (!page) continue;

        const std::string login = json_string_field(*page, "login");
        const std::string me = json_string_field(*page, "me");
        if (!me.empty()) s.own_number.set(me);

        bool keep_code = false;
        if (login == "ready") {
            s.quiet_since.exchange(0);
            ++ready_count;
            // Parking waits for two ready passes; a pass that reads any other login word sets the
            // count back to 0.
            if (ready_count >= 2 && !s.parked && !s.held) {
                whatsapp_park(p);
                emit_state(app, {{"login", "ready"}, {"me", me}, {"parked", true},
                                 {"note", "WhatsApp is linked — the window has moved out of the way"}});
            }
        } else if (login == "qr") {
            keep_code = true;
            if (auto answer = eval_wait(p, kLabel, "window.__nvWa.qr()", 4)) {
                Json code = Json::parse(*answer, nullptr, false);
                const std::string src = json_string_field(code, "src");
                const bool expired = json_true_field(code, "expired");
                // Only a new picture or a flipped expired flag is sent, not the same code on every
                // pass.
                if (src != s.code_picture.get() || expired != s.code_expired) {
                    s.code_picture.set(src);
                    s.code_expired.exchange(expired);
                    emit_state(app, {{"login", "qr"}, {"qr", src}, {"expired", expired}});
                }
            }
            ready_count = 0;
        } else {
            ready_count = 0;
        }
        // Forgetting the picture once the login leaves "qr" makes the next code count as new.
        if (!keep_code) {
            s.code_picture.set("");
            s.code_expired.exchange(false);
        }

        const std::uint64_t quiet = s.quiet_since, now = unix_seconds();
        // The subtraction is unsigned, so a clock set back is taken as 0 seconds instead of
        // wrapping to a huge wait. With quiet = 1000, now = 1060 gives 60 and is not overdue; 1061
        // gives 61 and is.
        const bool overdue = quiet != 0 && (now >= quiet ? now - quiet : 0) >= kQuietLimit;
        const std::string key = login == "qr" || login == "conflict" ? login : overdue ? "silent" : "";
        // The same note is told once: last_note holds its key until a ready pass with nothing to
        // tell clears it.
        if (!key.empty() && key != last_note) {
            last_note = key;
            if (overdue) s.quiet_since.exchange(0);
            emit_state(app, {{"login", login}, {"note", sentence_for(key)}, {"signin", true}});
        } else if (key.empty() && login == "ready") {
            last_note.clear();  // a later code, conflict or silence is told again
        }

        if (login != s.last_login.get()) {
            s.last_login.set(login);
            emit_state(app, {{"login", login}, {"me", me}, {"note", status_word(login)}});
        }
    }
}

void park_later(fw::App& app) {
    State& s = state();
    side::park_later(app, kLabel, [&s] { return s.parked && !s.held; });
}

} // namespace nurvo::whatsapp
