// The PhonePe side on the fake window system, in fake time: the poll-answer
// rules as one table, the watcher's requests and notes, the commands and the
// sign-in's lifetime from planted cookies.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "fake_clock.h"
#include "harness.h"
#include "phonepe/commands.h"
#include "phonepe/phonepe.h"
#include "phonepe/watcher.h"
#include "side/runtime.h"

namespace nurvo::test {
namespace {

using fw::Json;
namespace pp = phonepe;

const char* const kLive = "https://business.phonepe.com/dashboard/transactions/live";
const char* const kLogin = "https://business.phonepe.com/login?next=live";

config::Definition definition(const std::string& url = kLive) {
    config::Definition d = config::build_context();
    d.phonepe_url = url;
    d.phonepe_domain = "phonepe.com";
    return d;
}

// The poll's value as the web view hands it: JSON text of a JSON string.
std::string answer(const Json& poll) { return Json(poll.dump()).dump(); }

Json running(std::int64_t hits, std::int64_t seen, const std::string& page = kLive, Json rows = Json::array()) {
    return {{"ok", true}, {"running", true}, {"rows", rows}, {"seen", seen}, {"hits", hits}, {"page", page}};
}

std::vector<Json> notes_of(FakePlatform& fake) {
    std::vector<Json> out;
    for (const auto& d : fake.delivered_so_far())
        if (d.window == "main" && d.event == "phonepe-rows") out.push_back(d.payload);
    return out;
}

const Json kSignInNote = {{"note", "PhonePe needs you to sign in again — the window is open"}, {"signin", true}};
const Json kSilentNote = {{"note", "PhonePe is not sending payments — the window is open so you can see why"}, {"signin", true}};
const Json kClosedNote = {{"note", "the PhonePe window was closed"}};
Json status(const std::string& text) { return {{"note", text}}; }

class PhonePe : public ::testing::Test {
protected:
    void SetUp() override {
        pp::reset_flags();
        h.fake.add("main", true);
    }
    void open_window(const std::string& url = kLive) {
        fw::OutsideWindow w;
        w.label = "phonepe";
        w.url = url;
        h.fake.open_outside_window(w);
    }
    // Waits (in real time, bounded) for every side thread to end by itself.
    static bool threads_ended() {
        for (int i = 0; i < 1000 && side::running_threads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return side::running_threads() == 0;
    }
    Harness h{definition()};
    SideTime time;  // after h: its threads end before the app goes
};

TEST_F(PhonePe, PollAnswersGiveTheirEventsInOrderAndRaiseRequests) {
    const Json rows = Json::array({{{"id", "T1"}, {"amount", 24050}}, {{"id", "T2"}}});
    struct Case {
        const char* what;
        std::string reply;
        bool parked;
        std::int64_t quiet_for;  // seconds since a quiet open; -1: none
        std::string window_at;   // the window's own address
        std::vector<Json> events;
        bool park_asked, unpark_asked;
    } cases[] = {
        {"the script's own failure", answer({{"ok", false}, {"error", "boom"}}), false, -1, kLive,
         {status("the script hit an error: boom")}, false, false},
        {"a failure without its message", answer({{"ok", false}}), false, -1, kLive,
         {status("the script hit an error: ?")}, false, false},
        {"not JSON", "<html>", false, -1, kLive, {status("the script is not on this page yet")}, false, false},
        {"empty", "", false, -1, kLive, {status("the script is not on this page yet")}, false, false},
        {"no reader yet", answer({{"ok", true}, {"running", false}, {"page", kLive}}), false, -1, kLive,
         {status("the script is not on this page yet")}, false, false},
        {"parked on the sign-in page: back, then the status", answer(running(0, 0, kLogin)), true, 5, kLogin,
         {kSignInNote, status("PhonePe is asking for a sign-in")}, false, true},
        {"no page is never the sign-in page",
         answer({{"ok", true}, {"running", true}, {"rows", Json::array()}, {"seen", 0}, {"hits", 0}}), true, 5, kLive,
         {status("signed in — waiting for PhonePe to send the first payments")}, false, false},
        {"nothing for 45 s after a quiet open is not yet stale", answer(running(0, 0)), true, 45, kLive,
         {status("signed in — waiting for PhonePe to send the first payments")}, false, false},
        {"nothing for 46 s after a quiet open brings it back", answer(running(0, 0)), true, 46, kLive,
         {kSilentNote, status("signed in — waiting for PhonePe to send the first payments")}, false, true},
        {"a failing script counts towards the 46 s", answer({{"ok", false}, {"error", "boom"}}), true, 50, kLive,
         {kSilentNote, status("the script hit an error: boom")}, false, true},
        {"opened in view: no 46-s rule", answer(running(0, 0)), false, -1, kLive,
         {status("signed in — waiting for PhonePe to send the first payments")}, false, false},
        {"payments in view ask for a park", answer(running(3, 5)), false, -1, kLive,
         {status("watching · 5 payments read so far")}, true, false},
        {"payments while parked ask nothing", answer(running(3, 5)), true, 60, kLive,
         {status("watching · 5 payments read so far")}, false, false},
        {"rows come first, untouched", answer(running(1, 2, kLive, rows)), false, -1, kLive,
         {{{"rows", rows}}, status("watching · 2 payments read so far")}, true, false},
        {"rows on the sign-in page: rows, sign-in note, status", answer(running(1, 2, kLogin, rows)), true, 5, kLogin,
         {{{"rows", rows}}, kSignInNote, status("PhonePe is asking for a sign-in")}, false, true},
        {"empty rows send no rows event", answer(running(1, 0)), false, -1, kLive,
         {status("watching · 0 payments read so far")}, true, false},
        {"rows from a window away from PhonePe go nowhere", answer(running(1, 2, kLive, rows)), false, -1,
         "https://business.phonepe.com.evil.example/dashboard/transactions/live",
         {status("watching · 2 payments read so far")}, true, false},
        {"rows from a plain-http page of the domain go nowhere", answer(running(1, 2, kLive, rows)), false, -1,
         "http://business.phonepe.com/dashboard/transactions/live", {status("watching · 2 payments read so far")}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pp::reset_flags();
        h.fake.remove("phonepe");
        h.fake.delivered.clear();
        open_window(c.window_at);
        pp::flags().parked = c.parked;
        pp::flags().quiet_since = c.quiet_for < 0 ? 0 : side::unix_seconds() - static_cast<std::uint64_t>(c.quiet_for);
        pp::LastNote last;
        pp::poll_answer(*h.app, c.reply, last);
        EXPECT_EQ(notes_of(h.fake), c.events);
        EXPECT_EQ(pp::flags().park_asked.load(), c.park_asked);
        EXPECT_EQ(pp::flags().unpark_asked.load(), c.unpark_asked);
        if (c.unpark_asked || c.park_asked) { EXPECT_EQ(pp::flags().quiet_since.load(), 0u); }
    }
}

TEST_F(PhonePe, AStatusIsToldOnlyWhenItChanges) {
    open_window();
    pp::LastNote last;
    for (const Json& poll : {running(1, 4), running(1, 4), running(2, 4), running(2, 6)})
        pp::poll_answer(*h.app, answer(poll), last);
    EXPECT_EQ(notes_of(h.fake), (std::vector<Json>{status("watching · 4 payments read so far"),
                                                   status("watching · 6 payments read so far")}));
}

// A page that answers every poll with `poll` and goes away at the poll numbered close_at.
struct Page {
    Json poll;
    int close_at = 3;
    int polls = 0;
    FakePlatform* fake = nullptr;
    std::optional<std::string> operator()(const std::string&, const std::string& script) {
        if (script != pp::poll_script()) return "null";
        if (++polls == close_at) fake->remove("phonepe");
        return answer(poll);
    }
};

TEST_F(PhonePe, TheWatcherActsOnEachRequestOnceAndEndsWithOneClosedNote) {
    open_window();
    Page page{running(1, 1)};
    page.fake = &h.fake;
    h.fake.page = std::ref(page);
    pp::flags().park_asked = true;
    pp::watcher(*h.app, std::make_shared<pp::LastNote>(), pp::flags().window);

    auto notes = notes_of(h.fake);
    const Json parked = {{"note", "PhonePe is working — the window has moved out of the way"},
                         {"extra", "it is still running; closing it would stop the feed"},
                         {"parked", true}};
    EXPECT_EQ(std::count(notes.begin(), notes.end(), parked), 1);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), kClosedNote), 1);
    EXPECT_EQ(notes.back(), kClosedNote);
    const auto calls = h.fake.calls_so_far();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_position phonepe -32000,-32000"), 1)
        << "parked once; kept parked without moving again";
    EXPECT_FALSE(pp::flags().parked) << "a closed window is not parked";
    EXPECT_FALSE(pp::flags().park_asked);

    // Brought back on request, once; the answers (hits above 0) then ask for a park again.
    h.fake.delivered.clear();
    open_window();
    page.polls = 0;
    pp::flags().parked = true;
    pp::flags().unpark_asked = true;
    pp::watcher(*h.app, std::make_shared<pp::LastNote>(), pp::flags().window);
    notes = notes_of(h.fake);
    const Json back = {{"note", "the PhonePe window is back on screen"}, {"parked", false}};
    EXPECT_EQ(std::count(notes.begin(), notes.end(), back), 1);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), parked), 1);
}

TEST_F(PhonePe, AWindowThatTakesNoScriptIsToldAtEveryTick) {
    open_window();
    h.fake.scripts_refused = 6;  // three ticks of a reader and a poll
    Page page{running(0, 0), 1};
    page.fake = &h.fake;
    h.fake.page = std::ref(page);
    pp::watcher(*h.app, std::make_shared<pp::LastNote>(), pp::flags().window);
    const Json unread = {{"note", "the app could not read the window"}, {"extra", "the window did not take the script"}};
    EXPECT_EQ(notes_of(h.fake), (std::vector<Json>{unread, unread, unread,
                                                   status("signed in — waiting for PhonePe to send the first payments"),
                                                   kClosedNote}));
}

TEST_F(PhonePe, ConnectShowHideCloseAndParked) {
    side::stop_and_join();  // no watcher: its rounds are tested on their own
    Outcome made = h.call("phonepe_connect", {{"quiet", true}});
    ASSERT_EQ(made.value, "opened");
    EXPECT_EQ(h.call("phonepe_parked").value, true) << "parked before the page has loaded";
    ASSERT_EQ(h.fake.outside.size(), 1u);
    const auto& def = h.fake.outside[0];
    EXPECT_EQ(def.url, kLive);
    EXPECT_EQ(def.title, "PhonePe — sign in; this window puts itself away");
    EXPECT_EQ(def.inner.width, 1040);
    EXPECT_EQ(def.inner.height, 760);
    EXPECT_EQ(def.position.x, -32000);
    EXPECT_EQ(def.position.y, -32000);
    EXPECT_FALSE(def.taskbar_button);
    EXPECT_EQ(def.script_domain, "phonepe.com");
    EXPECT_EQ(def.start_script, pp::reader_script(h.app->definition()));
    EXPECT_NE(def.start_script.find(R"("phonepe.com")"), std::string::npos);
    EXPECT_NE(pp::flags().quiet_since.load(), 0u);
    EXPECT_EQ(h.call("phonepe_open").value, true);

    // Quiet again changes nothing; in view asks the watcher for the window.
    EXPECT_EQ(h.call("phonepe_connect", {{"quiet", true}}).value, "already open");
    EXPECT_FALSE(pp::flags().unpark_asked);
    EXPECT_EQ(h.call("phonepe_connect", {{"quiet", false}}).value, "already open");
    EXPECT_EQ(h.fake.outside.size(), 1u);
    EXPECT_TRUE(h.fake.window("phonepe")->focused);

    EXPECT_EQ(h.call("phonepe_show").value, nullptr);
    EXPECT_FALSE(pp::flags().parked || pp::flags().park_asked || pp::flags().unpark_asked);
    EXPECT_TRUE(h.fake.window("phonepe")->taskbar_button);
    EXPECT_EQ(h.call("phonepe_hide").value, nullptr);
    EXPECT_EQ(h.call("phonepe_parked").value, true);
    EXPECT_EQ(h.fake.window("phonepe")->position.x, -32000);

    EXPECT_EQ(h.call("phonepe_close").value, nullptr);
    EXPECT_EQ(h.call("phonepe_close").value, nullptr);
    EXPECT_EQ(h.call("phonepe_parked").value, false);
    EXPECT_EQ(h.call("phonepe_open").value, false);
    EXPECT_EQ(h.call("phonepe_show").error(), "the PhonePe window is not open");
    EXPECT_EQ(h.call("phonepe_hide").value, nullptr);
    EXPECT_EQ(h.call("phonepe_parked").value, false);

    // In view: centred, with a taskbar button, and the 46-s rule off.
    Outcome shown = h.call("phonepe_connect", {{"quiet", false}});
    EXPECT_EQ(shown.value, "opened");
    EXPECT_TRUE(h.fake.outside.back().taskbar_button);
    EXPECT_TRUE(h.fake.outside.back().centred) << "placed before it maps, not moved once shown";
    EXPECT_EQ(h.fake.window("phonepe")->position.x, 400) << "centred";
    EXPECT_FALSE(pp::flags().parked);
    EXPECT_EQ(pp::flags().quiet_since.load(), 0u);
}

TEST_F(PhonePe, AnAddressThatDoesNotParseIsABadUrl) {
    for (const char* url : {"business.phonepe.com/dashboard", "ftp://business.phonepe.com/", "https://a b/", ""}) {
        Harness bad{definition(url)};
        EXPECT_EQ(bad.call("phonepe_connect", {{"quiet", true}}).error(), "bad url") << url;
        EXPECT_TRUE(bad.fake.outside.empty()) << url;
    }
}

TEST_F(PhonePe, TwoConnectsAtOnceMakeOneWindowAndOneWatcher) {
    h.fake.page = [](const std::string&, const std::string&) -> std::optional<std::string> { return "null"; };
    auto first = std::async(std::launch::async, [&] { return h.call("phonepe_connect", {{"quiet", false}}).value; });
    auto second = std::async(std::launch::async, [&] { return h.call("phonepe_connect", {{"quiet", false}}).value; });
    std::vector<Json> answers = {first.get(), second.get()};
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<Json>{"already open", "opened"}));
    EXPECT_EQ(h.fake.outside.size(), 1u);

    h.fake.remove("phonepe");  // the user closes it
    ASSERT_TRUE(threads_ended());
    const auto notes = notes_of(h.fake);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), kClosedNote), 1);
    EXPECT_EQ(h.call("phonepe_parked").value, false);
}

// Time that moves when the test steps it: every sleep waits for the next
// step, so the test knows what each side thread has seen between two rounds.
class TickClock final : public side::Clock {
public:
    Time now() override {
        std::lock_guard lock(mutex_);
        return Time(std::chrono::seconds(2 * tick_));
    }
    std::chrono::system_clock::time_point wall() override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) + (now() - Time());
    }
    bool sleep(std::chrono::milliseconds) override {
        std::unique_lock lock(mutex_);
        const std::uint64_t tick = tick_;
        ++asleep_;
        while (tick_ == tick && !side::stopping()) woke_.wait_for(lock, std::chrono::milliseconds(10));
        return !side::stopping();
    }
    bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, Time,
                    const std::function<bool()>& ready) override {
        return ready();
    }
    // Until every side thread sleeps again or has ended (bounded, in real time).
    bool settle() {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (asleep_ == side::running_threads()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // One round of every sleeping thread: 2 s on.
    bool step() {
        {
            std::lock_guard lock(mutex_);
            ++tick_;
            asleep_ = 0;
        }
        woke_.notify_all();
        return settle();
    }

private:
    std::mutex mutex_;
    std::condition_variable woke_;
    std::uint64_t tick_ = 1;
    std::size_t asleep_ = 0;  // threads that went to sleep since the last step
};

TEST_F(PhonePe, AWindowClosedAndOpenedAgainWithinATickHasOneWatcherAndOneClosedNote) {
    TickClock ticks;
    side::use_clock(&ticks);
    std::atomic<bool> second{false};
    struct Back {  // nothing may sleep on this clock, or read `second`, once they go
        FakeClock& clock;
        ~Back() {
            side::stop_and_join();
            side::use_clock(&clock);
        }
    } back{time.clock};
    h.fake.page = [&second](const std::string&, const std::string& script) -> std::optional<std::string> {
        if (script != pp::poll_script()) return "null";
        return answer(second ? running(0, 0) : Json{{"ok", true}, {"running", false}, {"page", kLive}});
    };
    const Json unread = status("the script is not on this page yet");
    const Json waiting = status("signed in — waiting for PhonePe to send the first payments");
    auto count = [&](const Json& note) {
        const auto notes = notes_of(h.fake);
        return std::count(notes.begin(), notes.end(), note);
    };

    ASSERT_EQ(h.call("phonepe_connect", {{"quiet", true}}).value, "opened");
    ASSERT_TRUE(ticks.settle());
    ASSERT_TRUE(ticks.step());
    ASSERT_EQ(count(unread), 1);

    // Closed and opened again before the first window's threads wake, as
    // connecting for another shop does.
    EXPECT_EQ(h.call("phonepe_close").value, nullptr);
    second = true;
    ASSERT_EQ(h.call("phonepe_connect", {{"quiet", true}}).value, "opened");
    ASSERT_TRUE(ticks.settle());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ticks.step());
    EXPECT_EQ(count(kClosedNote), 1) << "the first window's watcher says it closed";
    EXPECT_EQ(count(unread), 1);
    EXPECT_EQ(count(waiting), 1) << "the new window's status, once";
    EXPECT_EQ(side::running_threads(), 2u) << "the new window's watcher and park-later thread only";
    EXPECT_TRUE(pp::flags().parked) << "the new quiet window's flag is left alone";

    h.fake.remove("phonepe");
    ASSERT_TRUE(ticks.step());
    EXPECT_EQ(count(kClosedNote), 2);
    EXPECT_EQ(side::running_threads(), 0u);
    EXPECT_FALSE(pp::flags().parked);
}

std::int64_t march(int day) { return 1'772'323'200 + (day - 1) * 86'400 + 86'399; }  // end of that day in 2026, UTC

TEST_F(PhonePe, TheSignInLastsUntilTheEarliestHttpOnlyPhonePeCookie) {
    EXPECT_EQ(h.call("phonepe_session").value, (Json{{"open", false}}));
    EXPECT_TRUE(h.fake.calls.empty()) << "no window: no cookie read";

    open_window();
    using C = fw::CookieFacts;
    struct Case {
        const char* what;
        std::vector<C> cookies;
        Json session;
    } cases[] = {
        {"before any sign-in", {{"business.phonepe.com", false, march(9)}, {".phonepe.com", false, std::nullopt}},
         {{"open", true}, {"cookies", 2}, {"signinEnds", nullptr}, {"sessionOnly", 0}}},
        {"1 and 3 March: 1 March", {{"business.phonepe.com", true, march(3)}, {".phonepe.com", true, march(1)}},
         {{"open", true}, {"cookies", 2}, {"signinEnds", march(1)}, {"sessionOnly", 0}}},
        {"an end in the past is kept", {{"phonepe.com", true, 1'000'000'000}, {"phonepe.com", true, march(3)}},
         {{"open", true}, {"cookies", 2}, {"signinEnds", 1'000'000'000}, {"sessionOnly", 0}}},
        {"other domains whatever their flags",
         {{"pay.gateway.example", true, march(1)}, {"phonepe.com.evil.example", true, march(1)},
          {"notphonepe.com", true, march(1)}, {"", true, march(1)}, {"PhonePe.COM", true, march(2)}},
         {{"open", true}, {"cookies", 1}, {"signinEnds", march(2)}, {"sessionOnly", 0}}},
        {"not HttpOnly: counted, no end", {{"phonepe.com", false, march(1)}, {"phonepe.com", true, march(3)}},
         {{"open", true}, {"cookies", 2}, {"signinEnds", march(3)}, {"sessionOnly", 0}}},
        {"no end: session only", {{".business.phonepe.com", true, std::nullopt}, {"phonepe.com", true, std::nullopt}},
         {{"open", true}, {"cookies", 2}, {"signinEnds", nullptr}, {"sessionOnly", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        h.fake.cookies = c.cookies;
        EXPECT_EQ(h.call("phonepe_session").value, c.session);
    }
    h.fake.cookies_error = "The window's cookies could not be read: gone";
    EXPECT_EQ(h.call("phonepe_session").error(), "The window's cookies could not be read: gone");
}

TEST_F(PhonePe, ForgettingClosesTheWindowAndRemovesOnlyPhonePesCookies) {
    open_window();
    using C = fw::CookieFacts;
    h.fake.cookies = {C{".phonepe.com", true, march(1)}, C{"business.phonepe.com", false, std::nullopt},
                      C{"notphonepe.com", true, march(1)}, C{"127.0.0.1", true, march(1)}};
    const auto forgot = h.call("phonepe_forget");
    EXPECT_TRUE(forgot.ok) << forgot.error();
    EXPECT_FALSE(h.fake.exists("phonepe"));
    EXPECT_EQ(h.call("phonepe_parked").value, false);
    const auto calls = h.fake.calls_so_far();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "forget_cookies .phonepe.com business.phonepe.com"), calls.end());
}

TEST_F(PhonePe, OnlyPhonePesOwnHostsCount) {
    for (const char* yes : {"phonepe.com", "business.phonepe.com", "A.B.PhonePe.com"}) EXPECT_TRUE(pp::host_on_domain(yes, "phonepe.com")) << yes;
    for (const char* no : {"phonepe.com.evil.example", "notphonepe.com", "phonepe.co", ".phonepe.com.", ""})
        EXPECT_FALSE(pp::host_on_domain(no, "phonepe.com")) << no;
    EXPECT_FALSE(pp::host_on_domain("anything", "")) << "no domain, nothing counts";

    // The domain is written into the reader as a string, whatever it holds.
    auto d = definition();
    d.phonepe_domain = "x\";alert(1);\"";
    EXPECT_NE(pp::reader_script(d).find(R"("x\";alert(1);\"")"), std::string::npos);
}

} // namespace
} // namespace nurvo::test
