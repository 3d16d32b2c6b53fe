/*
 * Keeps the PhonePe window fed and in its place. Every two seconds the watcher thread evaluates
 * the reader and the poll script in the page, and poll_answer takes the poll's result: it sends
 * rows on, reports a changed status and sets park or unpark requests. It does not move the window
 * itself; a later round of the watcher takes the request and does so. The flags are shared with
 * the commands, and the window number keeps a thread from serving a window opened after its own.
 */
#include "watcher.h"

#include <algorithm>
#include <cctype>

#include "phonepe.h"
#include "side/runtime.h"
#include "side/window.h"

namespace nurvo::phonepe {

namespace {

using fw::Json;
using namespace std::chrono_literals;

constexpr std::uint64_t kStaleAfter = 46;  // seconds of nothing after a quiet open

void tell(fw::App& app, const Json& payload) { side::tell(app, "phonepe-rows", payload); }

// A text field, or "?" (which is never a sign-in page).
std::string text_or_unknown(const Json& poll, const char* key) {
    auto it = poll.find(key);
    return it != poll.end() && it->is_string() ? it->get<std::string>() : "?";
}

// The order decides: an error wins over everything, and a sign-in page over the payment count. No
// hits is tested before the plain "watching" case, which would otherwise take it.
std::string status_text(bool ok, const std::string& error, bool running, bool signin, std::int64_t hits,
                        std::int64_t seen) {
    if (!ok) return "the script hit an error: " + error;
    if (running && signin) return "PhonePe is asking for a sign-in";
    if (running && hits == 0) return "signed in — waiting for PhonePe to send the first payments";
    if (running) return "watching · " + std::to_string(seen) + " payments read so far";
    return "the script is not on this page yet";
}

} // namespace

bool signin_page(const std::string& page) {
    std::string p = page;
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* mark : {"/login", "/auth", "signin", "sign-in"})
        if (p.find(mark) != std::string::npos) return true;
    return false;
}

void poll_answer(fw::App& app, const std::string& answer, LastNote& last) {
    Flags& f = flags();
    // The web view hands the JSON of the script's value, which is itself JSON text.
    Json outer = Json::parse(answer, nullptr, false);
    // An answer that is a JSON string holding {"hits":3} is unwrapped to that record; when the
    // first parse gives no string, the answer itself is parsed as the record.
    const std::string text = !outer.is_discarded() && outer.is_string() ? outer.get<std::string>() : answer;
    Json poll = Json::parse(text, nullptr, false);
    if (!poll.is_object()) poll = Json::object();  // not JSON, or not a record: every field missing

    // Rows first, and only while the window itself is on PhonePe: any other
    // page could fill the reader's buffer.
    if (auto rows = poll.find("rows"); rows != poll.end() && rows->is_array() && !rows->empty()) {
        // A window with no known address counts as foreign: its rows are dropped, while the rest
        // of the answer is still used.
        const auto at = app.platform().current_url(kLabel);
        if (at && address_on_domain(*at, app.definition())) tell(app, {{"rows", *rows}});
    }

    const std::string page = text_or_unknown(poll, "page");
    // Negative counts become 0, so the tests for no hits below cover them too.
    const std::int64_t hits = std::max<std::int64_t>(0, side::json_number_field(poll, "hits"));
    const std::int64_t seen = std::max<std::int64_t>(0, side::json_number_field(poll, "seen"));
    const bool running = side::json_true_field(poll, "running");
    // Only a plain false is an error; a missing "ok" or a value of another type passes.
    const bool ok = poll.value("ok", Json()) != Json(false);
    const std::string error = text_or_unknown(poll, "error");
    const bool signin = signin_page(page);

    bool stale = false;
    // Payments are coming in: the wait of a quiet open is over, and a window still on screen may
    // be put away.
    if (running && hits > 0 && !signin) {
        f.quiet_since.exchange(0);
        if (!f.parked) f.park_asked.exchange(true);
    } else {
        const std::uint64_t since = f.quiet_since, now = side::unix_seconds();
        // Opened quietly at 1000 and still without hits, the window is stale from 1046 on. A clock
        // set back counts as 0 seconds, where the unsigned subtraction would wrap to a huge
        // number.
        stale = hits == 0 && since != 0 && (now >= since ? now - since : 0) >= kStaleAfter;
    }

    if (f.parked && (stale || signin)) {
        // With the count cleared, the next poll no longer finds the window stale, so that note is
        // not repeated.
        f.quiet_since.exchange(0);
        f.unpark_asked.exchange(true);
        if (signin) tell(app, {{"note", "PhonePe needs you to sign in again — the window is open"}, {"signin", true}});
        else tell(app, {{"note", "PhonePe is not sending payments — the window is open so you can see why"}, {"signin", true}});
    }

    const std::string status = status_text(ok, error, running, signin, hits, seen);
    // Held over the comparison and the sending, so two answers at once cannot both send the same
    // note.
    std::lock_guard lock(last.mutex);
    if (status != last.text) {
        last.text = status;
        tell(app, {{"note", status}});
    }
}

void watcher(fw::App& app, std::shared_ptr<LastNote> last, std::uint64_t window) {
    Flags& f = flags();
    auto& p = app.platform();
    const std::string reader = reader_script(app.definition());
    for (;;) {
        // The sleep comes first, which gives a new window two seconds before its first poll. When
        // it returns false the thread ends without a note.
        if (!side::clock().sleep(2s)) return;
        // Looked for before the number: a new window is numbered before it exists.
        const bool open = p.exists(kLabel);
        const bool ours = f.window == window;
        if (!open || !ours) {
            if (ours) f.parked.exchange(false);  // else a new window has the label, and the flags
            tell(app, {{"note", "the PhonePe window was closed"}});
            return;
        }
        // The second exchange marks the window parked and also tells whether it already was; a
        // request for a parked window is used up with nothing done.
        if (f.park_asked.exchange(false) && !f.parked.exchange(true)) {
            side::park_inline(p, kLabel);
            tell(app, {{"note", "PhonePe is working — the window has moved out of the way"},
                       {"extra", "it is still running; closing it would stop the feed"},
                       {"parked", true}});
        }
        // Whoever turns parked to false moves the window: if phonepe_show did so first, this
        // request is used up and no note goes out.
        if (f.unpark_asked.exchange(false) && f.parked.exchange(false)) {
            side::bring_back(p, kLabel);
            tell(app, {{"note", "the PhonePe window is back on screen"}, {"parked", false}});
        }
        if (f.parked && !f.unpark_asked) side::park_window(app, kLabel);
        // Evaluated again each round, because a page loaded since the last one starts without it.
        p.evaluate(kLabel, reader);
        const bool sent = p.evaluate_with_answer(kLabel, poll_script(), [&app, last, window](const std::string& answer) {
            // The answer can come after the window was replaced, so the number is compared again
            // before the answer may touch the flags.
            if (flags().window == window) poll_answer(app, answer, *last);
        });
        if (!sent)
            tell(app, {{"note", "the app could not read the window"}, {"extra", "the window did not take the script"}});
    }
}

void park_later(fw::App& app, std::uint64_t window) {
    Flags& f = flags();
    // The first test says whether the window should still be parked, the second whether it is
    // still the same one. Holding f by reference is fine, as the flags are one static object.
    side::park_later(app, kLabel, [&f] { return f.parked && !f.unpark_asked; }, [&f, window] { return f.window == window; });
}

} // namespace nurvo::phonepe
