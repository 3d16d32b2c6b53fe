// The WhatsApp side on the fake window system, in fake time: the pure parts,
// the window state's rules, the send task's one-at-a-time rule and the
// watcher's events over a scripted page.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>

#include "fake_clock.h"
#include "harness.h"
#include "whatsapp/commands.h"
#include "whatsapp/page.h"
#include "whatsapp/send.h"
#include "whatsapp/state.h"
#include "whatsapp/watcher.h"

namespace nurvo::test {
namespace {

using fw::Json;
namespace wa = whatsapp;
using namespace std::chrono_literals;

// The state script's answer, as the page script writes it.
std::string state_text(Json fields) {
    // The defaults describe a signed-in page with no chat open. A test names just the fields it
    // changes; -1 in text and caption stands apart from 0, which the tests use for a box that is
    // there and empty.
    Json s = {{"ok", true}, {"login", "ready"}, {"me", "919800000001"}, {"fresh", true}, {"chat", false},
              {"text", -1}, {"out", 0}, {"lastOut", ""}, {"preview", false}, {"caption", -1},
              {"popup", ""}, {"invalid", false}, {"page", "/"}};
    // Fields given by the caller replace the defaults of the same name and the rest stay.
    s.update(fields);
    // The inner dump makes the script's own string, the outer one quotes it as a JSON string. With
    // one dump the reader would be handed an object where the page gives text.
    return Json(s.dump()).dump();  // a string result comes back quoted
}

// Every test starts from cleared WhatsApp state and a fake that already has a main window, which
// receives the state events and gets the focus back. The WhatsApp window itself is left out, so a
// test that needs it calls open_window or sends whatsapp_connect.
class WhatsApp : public ::testing::Test {
protected:
    void SetUp() override {
        // The state is reached through wa::state() and outlives a single test, so flags such as
        // busy or held would otherwise leak from one test into the next.
        wa::reset_state();
        h.fake.add("main", true);
    }
    // Makes the window directly in the fake, off screen and without a taskbar button, as a parked
    // one is. It does not touch wa::state(), so a test that depends on parked sets that flag
    // itself.
    void open_window() {
        fw::OutsideWindow w;
        w.label = "whatsapp";
        w.position = {-32000, -32000};
        w.taskbar_button = false;
        h.fake.open_outside_window(w);
    }
    Harness h;
    SideTime time;  // after h: its threads end before the app goes
    FakeClock& clock = time.clock;
};

// Bytes are escaped, not characters: the rupee sign is three bytes in UTF-8 and becomes %E2%82%B9.
// The plus must be %2B, because a bare one is commonly read as a space. With empty words the text
// parameter is left out altogether.
TEST_F(WhatsApp, ChatAddressWritesEveryByteButTheUnreservedOnesAsHex) {
    const std::string base = "https://web.whatsapp.com/";
    EXPECT_EQ(wa::chat_address(base, "919822012345", ""), "https://web.whatsapp.com/send?phone=919822012345");
    EXPECT_EQ(wa::chat_address(base, "919822012345", "Bill 12 ₹ 5\n+1 a-b.c_d~"),
              "https://web.whatsapp.com/send?phone=919822012345&text=Bill%2012%20%E2%82%B9%205%0A%2B1%20a-b.c_d~");
}

TEST_F(WhatsApp, QuotingAndFieldReaders) {
    EXPECT_EQ(wa::js_quote("it's \"x\"\n"), R"("it's \"x\"\n")");
    // Text that is not valid UTF-8 turns into an empty script string, so the script it is put into
    // still parses.
    EXPECT_EQ(wa::js_quote(std::string("bad \xff utf-8")), "''");

    // One field for each way a number can be unusable: a fraction, a numeral in quotes, a value
    // too large for a signed 64-bit integer, and a boolean. The readers answer 0 or an empty
    // string for these and do not throw, so a strange page answer cannot break off a send.
    const Json page = {{"text", -1}, {"frac", 3.5}, {"word", "3"}, {"big", 18446744073709551615ull},
                       {"lastOut", 5}, {"yes", true}, {"id", "true_1"}};
    EXPECT_EQ(wa::json_number_field(page, "text"), -1);
    for (const char* zero : {"frac", "word", "big", "yes", "missing"}) EXPECT_EQ(wa::json_number_field(page, zero), 0) << zero;
    // A page answer that is an array and no object at all is also read as 0.
    EXPECT_EQ(wa::json_number_field(Json::array({1}), "text"), 0);
    EXPECT_EQ(wa::json_string_field(page, "lastOut"), "");
    EXPECT_EQ(wa::json_string_field(page, "id"), "true_1");

    // A caption counts only as a number above zero: 4 is one, while 0, -1, the text "4", a missing
    // field and no answer at all are not.
    EXPECT_TRUE(wa::answer_is_caption(Json{{"caption", 4}}));
    for (const Json& no : {Json{{"caption", 0}}, Json{{"caption", -1}}, Json{{"caption", "4"}}, Json::object()})
        EXPECT_FALSE(wa::answer_is_caption(no)) << no.dump();
    EXPECT_FALSE(wa::answer_is_caption(std::nullopt));

    EXPECT_EQ(wa::phone_digits("+91 98220-12345"), "919822012345");
    // The text has 12 characters, a multiple of four, all from the standard alphabet. The refused
    // ones break one rule or another: 11 or 5 characters, a quote or backslash, padding in the
    // middle, or the "-" and "_" of the URL-safe alphabet.
    EXPECT_TRUE(wa::is_standard_base64("JVBERi0xLjQK"));
    for (const char* bad : {"JVBERi0xLjQ", "JVBE'i0x", "JVB=Ri0x", "JVBERi0xLjQ\\", "JVBER-_x", "QQ==="})
        EXPECT_FALSE(wa::is_standard_base64(bad)) << bad;
}

// eval_wait has to keep three results apart: a string comes back without its quotes, other JSON
// comes back as its own text, so undefined is the word "null", and nullopt means that no answer
// came.
TEST_F(WhatsApp, EvalWaitAnswersTextNumbersNullAndNothing) {
    open_window();
    h.fake.page = [](const std::string&, const std::string& script) -> std::optional<std::string> {
        if (script == "text") return "\"12\"";
        if (script == "number") return "12";
        if (script == "object") return R"({"a":1})";
        if (script == "undefined") return "null";
        return std::nullopt;  // never ends
    };
    auto& p = h.fake;
    EXPECT_EQ(wa::eval_wait(p, "whatsapp", "text", 4), "12");
    EXPECT_EQ(wa::eval_wait(p, "whatsapp", "number", 4), "12");
    EXPECT_EQ(wa::eval_wait(p, "whatsapp", "object", 4), R"({"a":1})");
    EXPECT_EQ(wa::eval_wait(p, "whatsapp", "undefined", 4), "null");
    // This is the fake clock, so the whole four-second limit is measured exactly and costs no real
    // waiting.
    const double before = clock.seconds();
    EXPECT_EQ(wa::eval_wait(p, "whatsapp", "forever", 4), std::nullopt);
    EXPECT_DOUBLE_EQ(clock.seconds() - before, 4.0);

    // The elapsed time below is still 4.0 from the same starting point, which shows that a missing
    // window is noticed without using up the limit.
    h.fake.remove("whatsapp");  // closed: nothing, at once
    EXPECT_EQ(wa::eval_wait(p, "whatsapp", "text", 4), std::nullopt);
    EXPECT_DOUBLE_EQ(clock.seconds() - before, 4.0);

    open_window();
    // Makes the test's own thread pass for the window system's main thread. eval_wait must refuse
    // there before it hands over the script, so the count of evaluated scripts has to stay as it
    // was.
    h.fake.main_thread = std::this_thread::get_id();  // waiting here would hang the program
    const auto evaluated = h.fake.evaluated_so_far().size();
    EXPECT_EQ(wa::eval_wait(p, "whatsapp", "text", 4), std::nullopt);
    EXPECT_EQ(h.fake.evaluated_so_far().size(), evaluated);
}

TEST_F(WhatsApp, ParkWindowLeavesAnOffScreenWindowAndHandsBackTheFocus) {
    open_window();
    // An x of -25000 is enough to count as off screen even though y is 100. Nothing may be called
    // then, not even a focus change, or each repeated parking would disturb whatever the person is
    // doing.
    h.fake.windows["whatsapp"].position = {-25000, 100};
    h.fake.calls.clear();
    wa::park_window(*h.app, "whatsapp");
    EXPECT_TRUE(h.fake.calls.empty());

    // At -19999 on both axes the window still counts as on screen, so it is moved the whole way to
    // -32000.
    h.fake.windows["whatsapp"].position = {-19999, -19999};
    h.fake.windows["whatsapp"].taskbar_button = true;
    // The window must hold the focus for the last expected call, "focus main", to be due. The list
    // is cleared afterwards so that this focus is not in it.
    h.fake.focus("whatsapp");
    h.fake.calls.clear();
    wa::park_window(*h.app, "whatsapp");
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"taskbar_off whatsapp", "set_position whatsapp -32000,-32000", "focus main"}));
    EXPECT_FALSE(wa::state().parked) << "park_window leaves the flag to its callers";
}

// Walks one window through its life in order; each step relies on the flags the previous one left.
// Connecting makes it parked, showing clears parked, hiding sets parked again and drops held, and
// closing leaves a status that can still be asked for.
TEST_F(WhatsApp, ConnectStatusShowHideClose) {
    Outcome made = h.call("whatsapp_connect", {{"quiet", false}});
    ASSERT_EQ(made.value, "opened");
    ASSERT_EQ(h.fake.outside.size(), 1u);
    const auto& def = h.fake.outside[0];
    EXPECT_EQ(def.url, "https://web.whatsapp.com/");
    EXPECT_EQ(def.title, "WhatsApp — Nurvo");
    EXPECT_EQ(def.position.x, -32000);
    EXPECT_EQ(def.start_script, wa::page_script());
    // Zero means that no quiet connect is being timed. Only a connect that made the window with
    // quiet set would start one.
    EXPECT_EQ(wa::state().quiet_since, 0u);
    EXPECT_TRUE(wa::state().parked);

    // Held marks a window kept up for the person. A second connect, even a quiet one, finds the
    // window open and must change neither this flag nor quiet_since.
    wa::state().held = true;
    EXPECT_EQ(h.call("whatsapp_connect", {{"quiet", true}}).value, "already open");
    EXPECT_TRUE(wa::state().held);
    EXPECT_EQ(wa::state().quiet_since, 0u);

    EXPECT_EQ(h.call("whatsapp_show").value, nullptr);
    EXPECT_FALSE(wa::state().parked);
    EXPECT_EQ(h.fake.window("whatsapp")->taskbar_button, true);
    EXPECT_EQ(h.call("whatsapp_hide").value, nullptr);
    EXPECT_TRUE(wa::state().parked);
    EXPECT_FALSE(wa::state().held);
    // The button name is checked exactly, capitals included: "Refresh" is unknown even while the
    // window is open.
    EXPECT_EQ(h.call("whatsapp_press", {{"what", "Refresh"}}).error(), "unknown button");

    // The own number is planted here to show that it survives closing: the status below still
    // gives it under "me" although the login is "closed".
    wa::state().own_number.set("919800000001");
    EXPECT_EQ(h.call("whatsapp_close").value, nullptr);
    // Closing a window that is already gone is no error, so the page may send the command twice.
    EXPECT_EQ(h.call("whatsapp_close").value, nullptr);
    EXPECT_EQ(h.call("whatsapp_status").value,
              (Json{{"open", false}, {"parked", false}, {"busy", false}, {"login", "closed"}, {"me", "919800000001"},
                    {"qr", ""}, {"expired", false}}));
    EXPECT_EQ(h.call("whatsapp_show").error(), "the WhatsApp window is not open");
    EXPECT_EQ(h.call("whatsapp_press", {{"what", "use-here"}}).error(), "the WhatsApp window is not open");
}

TEST_F(WhatsApp, NumbersOutside11To15DigitsAreRefused) {
    // No window is open in this test. A number that passes the length check therefore ends at
    // "not-connected", and that different error proves that it got past the check without anything
    // being sent.
    auto send = [&](const std::string& phone) {
        return h.call("whatsapp_send", {{"phone", phone}, {"text", "hi"}, {"pdf", nullptr}, {"auto", true}});
    };
    EXPECT_EQ(send("9822012345").error(), R"({"error":"bad-number","steps":[]})");
    EXPECT_EQ(send("9198220123456789").error(), R"({"error":"bad-number","steps":[]})");
    // Signs and spaces are taken out before counting: "+91 98220 12345" leaves 12 digits. The two
    // above have 10 and 16.
    EXPECT_EQ(send("+91 98220 12345").error(), R"({"error":"not-connected","steps":[]})") << "12 digits go ahead";
}

// A page whose state reads follow a script of logins, one per read; the
// last repeats. The window goes once `close_after` reads were answered.
struct ScriptedPage {
    std::deque<std::string> logins;
    // The src is the same at every read, which lets a test check that an unchanged code is not
    // told again.
    std::string code = R"({"src":"data:image/png;base64,AAA","expired":false})";
    int reads = 0;
    int close_after = -1;
    FakePlatform* fake = nullptr;
    std::optional<std::string> operator()(const std::string&, const std::string& script) {
        if (script.starts_with("window.__nvWa ? window.__nvWa.state()")) {
            ++reads;
            std::string login = logins.front();
            // The last login is never removed, so front() stays valid however many reads follow.
            // An empty list would break this, so at least one login must be given.
            if (logins.size() > 1) logins.pop_front();
            // The window is removed while this read is being answered, so the read's own login
            // still comes back. With close_after at -1 the count never matches and the window
            // stays.
            if (reads == close_after) fake->remove("whatsapp");
            // "none" stands for a page that gives no answer, unlike an answer with an empty login.
            if (login == "none") return std::nullopt;
            return state_text({{"login", login}});
        }
        if (script == "window.__nvWa.qr()") return Json(code).dump();
        return "null";
    }
};

// Keeps the order of delivery and drops what went to other windows or under other names, so that
// whole lists can be compared.
std::vector<Json> events_of(FakePlatform& fake) {
    std::vector<Json> out;
    for (const auto& d : fake.delivered_so_far())
        if (d.window == "main" && d.event == "whatsapp-state") out.push_back(d.payload);
    return out;
}

// The events are compared as full lists, so one too many fails as surely as one missing. Repeated
// reads with the same login must stay silent. The loading case gives thirty equal reads, enough
// fake time to pass the 61 seconds after which a quiet connect asks for attention.
TEST_F(WhatsApp, WatcherTellsWhatChangedOverScriptedPages) {
    struct Case {
        const char* what;
        std::vector<std::string> logins;
        bool quiet;
        std::vector<Json> events;
    } cases[] = {
        {"linked from the start, parked already", {"ready", "ready", "ready"}, false,
         {{{"login", "ready"}, {"me", "919800000001"}, {"note", "linked"}}}},
        {"the same code twice is told once", {"qr", "qr", "qr"}, false,
         {{{"login", "qr"}, {"qr", "data:image/png;base64,AAA"}, {"expired", false}},
          {{"login", "qr"}, {"note", "WhatsApp needs the code scanned — Settings → WhatsApp"}, {"signin", true}},
          {{"login", "qr"}, {"me", "919800000001"}, {"note", "waiting for the code to be scanned"}}}},
        {"a quiet connect that stays loading is told once, past 61 s", std::vector<std::string>(30, "loading"), true,
         {{{"login", "loading"}, {"me", "919800000001"}, {"note", "loading"}},
          {{"login", "loading"}, {"note", "WhatsApp has not come up — Settings → WhatsApp shows the window"}, {"signin", true}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wa::reset_state();
        h.fake.delivered.clear();
        open_window();
        // The window is put in as parked already, otherwise the linked case would also bring an
        // event about putting it away.
        wa::state().parked = true;
        const std::uint64_t connected = wa::unix_seconds();
        wa::state().quiet_since = c.quiet ? connected : 0;
        ScriptedPage page{{c.logins.begin(), c.logins.end()}};
        page.fake = &h.fake;
        // The window goes at the last scripted read. The watcher is called on the test's own
        // thread and has to come back by itself once the window is gone.
        page.close_after = static_cast<int>(c.logins.size());
        // Passed by reference: a copy would count reads and use up logins on its own, and a change
        // to this page object would not reach it.
        h.fake.page = std::ref(page);
        wa::watcher(*h.app);
        auto events = events_of(h.fake);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), (Json{{"login", "closed"}, {"note", "the WhatsApp window was closed"}}));
        // The closing event is the same for each case, so it is checked once above and taken off
        // before the rest is compared.
        events.pop_back();
        EXPECT_EQ(events, c.events);
        if (c.quiet) { EXPECT_EQ(wa::state().quiet_since, 0u); }
    }
}

// The six reads make two separate runs of "qr" with a link between them. The note about scanning
// is due once for each run, two in all, because being linked must make the watcher forget that it
// has already told. The window shown at the start is put away once, not at each of the three
// "ready" reads.
TEST_F(WhatsApp, WatcherTellsTheCodeAgainAfterALinkAndPutsAShownWindowAway) {
    open_window();
    ScriptedPage page{{"qr", "ready", "ready", "ready", "qr", "qr"}};
    page.fake = &h.fake;
    page.close_after = 6;
    h.fake.page = std::ref(page);
    wa::state().parked = false;  // shown by whatsapp_show while linked
    wa::watcher(*h.app);
    int code_notes = 0, put_away = 0;
    for (const auto& e : events_of(h.fake)) {
        // Most events have no signin or parked field, hence the default of false. Each true adds
        // one to its count.
        code_notes += e.value("signin", false) && e["login"] == "qr";
        put_away += e.value("parked", false);
    }
    EXPECT_EQ(code_notes, 2);
    EXPECT_EQ(put_away, 1);
    EXPECT_EQ(wa::state().last_login.get(), "closed");
    // The watcher put the window away earlier, but after the close there is no window left that
    // could be parked.
    EXPECT_FALSE(wa::state().parked);
}

// A linked page with a chat that opens at once; nobody ever presses Send.
std::optional<std::string> idle_chat(const std::string&, const std::string& script) {
    // The last outgoing message keeps the id "true_old" at every read, so the waiting send sees no
    // sign that a new message has left.
    if (script.starts_with("window.__nvWa ? window.__nvWa.state()"))
        return state_text({{"chat", true}, {"text", 2}, {"lastOut", "true_old"}});
    return "null";
}

// With auto off the program must leave the pressing to the person. The command still succeeds when
// nobody does: the result is told in outcome and sent, not as an error.
TEST_F(WhatsApp, AConfirmSendNobodyPressesIsLeftOpenAfter300Seconds) {
    open_window();
    wa::state().parked = true;
    h.fake.page = idle_chat;
    // The five minutes pass on the fake clock.
    const double start = clock.seconds();
    Outcome out = h.call("whatsapp_send", {{"phone", "919822012345"}, {"text", "hi"}, {"pdf", nullptr}, {"auto", false}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(out.value["outcome"], "left-open");
    EXPECT_EQ(out.value["sent"], false);
    EXPECT_EQ(out.value["mode"], "confirm");
    EXPECT_EQ(out.value["pdf"], "none");
    EXPECT_GE(clock.seconds() - start, 300.0);
    EXPECT_TRUE(wa::state().held) << "the window stays up for the person";
    EXPECT_FALSE(wa::state().parked);
    // Busy and waiting must both be cleared although the window stays up, or the next send would
    // be turned away or would wait for this one.
    EXPECT_FALSE(wa::state().busy);
    EXPECT_FALSE(wa::state().waiting);
}

TEST_F(WhatsApp, AWaitingSendIsReplacedByTheNextOne) {
    open_window();
    // A newer send's arrival, as the task marks it, during the wait.
    int reads = 0;
    h.fake.page = [&](const std::string& l, const std::string& script) {
        // The count goes up only for state reads, since the script is compared first. At the
        // fourth the generation changes under the send, which must notice that its own number is
        // out of date and let go.
        if (script.starts_with("window.__nvWa ? window.__nvWa.state()") && ++reads == 4) wa::state().send_generation++;
        return idle_chat(l, script);
    };
    Outcome out = h.call("whatsapp_send", {{"phone", "919822012345"}, {"text", "hi"}, {"pdf", nullptr}, {"auto", false}});
    EXPECT_EQ(out.value["outcome"], "replaced");
    EXPECT_EQ(out.value["sent"], false);

    // The task's part: a send finding one that waits marks it replaced, then waits 5 s for it to let go.
    // The first send left background work that also moves the fake clock: end it before measuring.
    side::stop_and_join();
    side::allow_threads();
    // Plants a waiting send by hand. No task stands behind these flags, so nobody will ever clear
    // busy, and the new send has to give up with "busy" after its five seconds.
    wa::state().busy = true;
    wa::state().waiting = true;
    const auto generation = wa::state().send_generation.load();
    const double start = clock.seconds();
    EXPECT_EQ(h.call("whatsapp_send", {{"phone", "919822012345"}, {"text", "x"}, {"auto", true}}).error(),
              R"({"error":"busy","steps":[]})");
    // The generation rises even though the new send fails in the end: marking the old one comes
    // before the waiting.
    EXPECT_EQ(wa::state().send_generation, generation + 1);
    EXPECT_NEAR(clock.seconds() - start, 5.0, 0.2);
}

// The first send is held inside its page read, so that the second certainly arrives in the middle
// of it. Then the first ends by an exception, the way that would skip any clearing of busy written
// after the page calls.
TEST_F(WhatsApp, OneSendAtATimeAndAFailedSendLeavesNoBusyBehind) {
    open_window();
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    h.fake.page = [&](const std::string&, const std::string& script) -> std::optional<std::string> {
        // exchange lets exactly one call in here, whichever thread makes it. All later reads
        // answer "null" and do not block, and the promise is never set twice.
        if (first.exchange(false)) {
            entered.set_value();
            released.wait();
            throw std::runtime_error("the page went away");  // a flow that ends abnormally
        }
        (void)script;
        return "null";
    };
    const Json send = {{"phone", "919822012345"}, {"text", "hi"}, {"pdf", nullptr}, {"auto", true}};
    auto running = std::async(std::launch::async, [&] { return h.call("whatsapp_send", send); });
    // Waits until the first send is really inside the page; without this the second call might win
    // the race and be the one that runs.
    entered.get_future().wait();
    EXPECT_EQ(h.call("whatsapp_send", send).error(), R"({"error":"busy","steps":[]})");
    release.set_value();
    EXPECT_EQ(Json::parse(running.get().error())["error"], "error");
    EXPECT_FALSE(wa::state().busy);
    // The page now answers "null", so no login can be read and the text after the colon is empty.
    // Getting this far shows that the send was let in again.
    EXPECT_EQ(Json::parse(h.call("whatsapp_send", send).error())["error"], "not-signed-in:") << "not busy any more";
}

TEST_F(WhatsApp, APdfThatIsNotBase64IsNeverWrittenIntoAScript) {
    open_window();
    h.fake.page = [](const std::string&, const std::string& script) -> std::optional<std::string> {
        if (script.starts_with("window.__nvWa ? window.__nvWa.state()"))
            return state_text({{"chat", true}, {"text", 0}});
        return "null";
    };
    // The name "pdf" carries text that would end a quoted script string and run a call. The check
    // on the alphabet must stop it before any script is built.
    Outcome out = h.call("whatsapp_send", {{"phone", "919822012345"}, {"text", ""}, {"pdf", "JVBE'); alert(1); ('"},
                                           {"name", "b.pdf"}, {"auto", true}});
    // A refused PDF does not make the command an error: it is reported in the pdf field and in the
    // steps.
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(out.value["pdf"], "not-attached");
    const auto steps = out.value["steps"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](auto& l) { return l.ends_with("the PDF is not standard base64 text, so it was not handed to the window"); }));
    for (const auto& script : h.fake.evaluated_so_far()) EXPECT_EQ(script.find("alert(1)"), std::string::npos) << script;
}

// The chat opens with the words typed, then the page stops answering, or its
// box empties with nothing sent: either is a send that did not happen.
TEST_F(WhatsApp, ASendNobodySawGoIsNeverAnsweredSent) {
    // What the page gives after the chat has opened, and the outcome that must be told. An
    // after_open of nullopt means the page stays silent for good, which is a different thing from
    // misses, a silence that ends.
    struct Case {
        const char* what;
        std::optional<std::string> after_open;
        const char* outcome;
        int misses = 0;  // reads unanswered before after_open
    } cases[] = {
        {"the page stops answering after the chat opens", std::nullopt, "no-answer"},
        {"the box is empty while the message was due", state_text({{"chat", true}, {"text", 0}, {"lastOut", "true_old"}}),
         "message-missing"},
        {"one read unanswered (a busy computer), then the box empty: asked again, not taken for gone",
         state_text({{"chat", true}, {"text", 0}, {"lastOut", "true_old"}}), "message-missing", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wa::reset_state();
        open_window();
        std::atomic<int> reads{0};
        h.fake.page = [&](const std::string& l, const std::string& script) -> std::optional<std::string> {
            if (!script.starts_with("window.__nvWa ? window.__nvWa.state()")) return "null";
            const int n = ++reads;
            if (n <= 2) return idle_chat(l, script);  // signed in, then the chat with the words typed
            // Reads 1 and 2 opened the chat, so n - 2 counts the reads since. With misses at 1,
            // read 3 goes unanswered (1 <= 1) and read 4 gets after_open (2 > 1).
            return n - 2 <= c.misses ? std::nullopt : c.after_open;
        };
        Outcome out = h.call("whatsapp_send", {{"phone", "919822012345"}, {"text", "Bill INV-0001"}, {"pdf", nullptr},
                                               {"auto", true}});
        ASSERT_TRUE(out.ok) << out.value.dump();
        EXPECT_EQ(out.value["sent"], false);
        EXPECT_EQ(out.value["outcome"], c.outcome);
        // The words were no longer seen in the box, so the script that presses Send for a typed
        // message must not have been run.
        for (const auto& script : h.fake.evaluated_so_far()) EXPECT_EQ(script.find("send('compose')"), std::string::npos);
        // The page function refers to this turn's reads and c, so background work is ended before
        // they go and before the next case resets the state.
        side::stop_and_join();
        side::allow_threads();
    }
}

// A chat whose Attach menu has no Document item and takes no pasted or
// dropped file: a PDF without words leaves nothing to send.
TEST_F(WhatsApp, APdfNoWayAttachedWithoutWordsIsNotSent) {
    open_window();
    const std::string pdf = "JVBERi0xLjQK";
    h.fake.page = [&](const std::string&, const std::string& script) -> std::optional<std::string> {
        if (script.starts_with("window.__nvWa ? window.__nvWa.state()"))
            return state_text({{"chat", true}, {"text", 0}, {"lastOut", "true_old"}});
        // The page reports the full 12 characters as received. The handing over thus succeeds, and
        // the failure lies in the attaching alone.
        if (script.starts_with("String((window.__nvWaPdf")) return Json(std::to_string(pdf.size())).dump();
        if (script.starts_with("window.__nvWa.attach('menu'")) return Json("menu-opened").dump();
        if (script.starts_with("window.__nvWa.attach('document'")) return Json("no-document-item").dump();
        if (script.starts_with("window.__nvWa.attach('input'")) return Json("no-document-picker").dump();
        // Paste and drop claim success, yet no state read ever shows a preview. The send must
        // believe the preview and not these answers.
        if (script.starts_with("window.__nvWa.attach('paste'")) return Json("pasted").dump();
        if (script.starts_with("window.__nvWa.attach('drop'")) return Json("dropped").dump();
        return "null";
    };
    Outcome out = h.call("whatsapp_send", {{"phone", "919822012345"}, {"text", ""}, {"pdf", pdf}, {"name", "b.pdf"},
                                           {"auto", true}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(out.value["sent"], false);
    EXPECT_EQ(out.value["outcome"], "nothing-sent");
    EXPECT_EQ(out.value["pdf"], "not-attached");
    const auto steps = out.value["steps"].get<std::vector<std::string>>();
    EXPECT_TRUE(steps.back().ends_with("the PDF could not be attached and there are no words, so nothing went")) << steps.back();
    // Any press of Send here would be one for an empty message.
    for (const auto& script : h.fake.evaluated_so_far()) EXPECT_EQ(script.find("__nvWa.send("), std::string::npos) << script;
}

// The window has left WhatsApp for another address after the chat opened:
// the bill's PDF is handed to nothing there, and nothing is pressed.
TEST_F(WhatsApp, ThePdfGoesOnlyToThePageTheWindowWasOpenedOn) {
    open_window();
    int reads = 0;
    h.fake.page = [&](const std::string&, const std::string& script) -> std::optional<std::string> {
        if (!script.starts_with("window.__nvWa ? window.__nvWa.state()")) return "null";
        // The first read is still on WhatsApp; the address changes during the second. The new one
        // has "web.whatsapp.com/" in its path, so a check that merely looks for that text
        // somewhere in the address would be fooled.
        if (++reads == 2) h.fake.windows["whatsapp"].url = "https://elsewhere.example/web.whatsapp.com/";
        // From the third read on the foreign page even claims a preview, which would invite a
        // press of Send if its answers were believed.
        return state_text({{"chat", true}, {"text", 0}, {"preview", reads > 2}});
    };
    Outcome out = h.call("whatsapp_send", {{"phone", "919822012345"}, {"text", ""}, {"pdf", "JVBERi0xLjQK"},
                                           {"name", "b.pdf"}, {"auto", true}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(out.value["pdf"], "not-attached");
    // Looks through all scripts handed to the window, since a single one carrying the PDF's text
    // would already have given the bill away.
    for (const auto& script : h.fake.evaluated_so_far()) {
        EXPECT_EQ(script.find("JVBERi0xLjQK"), std::string::npos);
        EXPECT_EQ(script.find("__nvWa.attach("), std::string::npos);
        EXPECT_EQ(script.find("__nvWa.send("), std::string::npos);
    }
}

} // namespace
} // namespace nurvo::test
