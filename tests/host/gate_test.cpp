/*
 * Sends commands through the harness as a page would and checks which ones are let through, with
 * what error they are refused, and what reaches the fake platform. The tests cover the run's key,
 * exact command names, the calling window and the arguments, then the effects of calls that are
 * allowed. A refusal is checked from both sides where it matters: the error text, and the fake's
 * records staying empty. Unless a test names another window, the calls act for "main".
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace nurvo::test {
namespace {

using fw::Json;

class Gate : public ::testing::Test {
protected:
    // This flag lives outside the harness, so a value set by one test would otherwise carry over
    // into the next.
    void SetUp() override { host::splash_held() = false; }
    Harness h;
};

TEST_F(Gate, CallWithoutTheRunsKeyIsRefusedBeforeAnythingRuns) {
    const std::string refused = "This call was refused: it did not carry this run's command key.";
    std::string wrong = h.app->command_key();
    // Changes one character to one that surely differs, so the key keeps its length and is wrong
    // in a single place.
    wrong[7] = wrong[7] == 'x' ? 'y' : 'x';
    // Besides an empty and an altered key, one has an extra character and one is cut to its first
    // 19, so a comparison of only the shared part would be caught.
    for (const auto& key : {std::string(), wrong, h.app->command_key() + "x", h.app->command_key().substr(0, 19)}) {
        SCOPED_TRACE("key '" + key + "'");
        for (const char* name : {"app_ready", "event:emit", "process:restart"}) {
            Outcome out = h.call(Call{name, {{"event", "ph-lock-try"}}, "main", key});
            EXPECT_FALSE(out.ok);
            EXPECT_EQ(out.error(), refused);
        }
    }
    // Each of the three commands would leave a trace if it ran: app_ready in calls, event:emit in
    // delivered, process:restart in the restart and quit flags.
    EXPECT_TRUE(h.fake.calls.empty());
    EXPECT_TRUE(h.fake.delivered.empty());
    EXPECT_FALSE(h.app->restart_requested());
    EXPECT_FALSE(h.fake.quit_called);
}

TEST_F(Gate, NamesMustMatchExactly) {
    // Near misses by case, by one letter more or less and by spaces at either end, which must not
    // be trimmed or folded. The name is repeated in the error as it was sent, even when it is
    // empty.
    for (const char* name : {"APP_READY", "app_read", "app_readyy", "app_ready ", " app_ready", "App_ready", "", "x",
                             "print_temp_pdf_path_", "no_such_command", "nope:thing", "window:CLOSE"}) {
        Outcome out = h.call(name);
        EXPECT_FALSE(out.ok) << name;
        EXPECT_EQ(out.error(), "There is no command named " + std::string(name) + ".");
    }
    EXPECT_TRUE(h.fake.calls.empty());
}

TEST_F(Gate, BadArgumentsAreRefusedAndTheBodyDoesNotRun) {
    // A null value counts as missing, and argument names are matched by case, so "URL" does not
    // supply "url". A value of the wrong type is refused, not converted: 1.5 is no byte, and text
    // is no list of bytes.
    struct Case {
        const char* name;
        Json args;
        const char* error;
    } cases[] = {
        {"open_external", Json::object(), "open_external: the argument 'url' is missing."},
        {"open_external", {{"url", nullptr}}, "open_external: the argument 'url' is missing."},
        {"open_external", {{"URL", "https://x.example/"}}, "open_external: the argument 'url' is missing."},
        {"open_external", {{"url", 5}}, "open_external: the argument 'url' must be text."},
        {"print_page", Json::object(), "print_page: the argument 'opts' is missing."},
        {"print_page", {{"opts", "a4"}}, "print_page: the argument 'opts' must be an object."},
        {"whatsapp_connect", {{"quiet", "yes"}}, "whatsapp_connect: the argument 'quiet' must be true or false."},
        {"save_export", {{"name", "a.csv"}, {"data", {1, 256}}}, "save_export: the argument 'data' must be a list of byte values."},
        {"save_export", {{"name", "a.csv"}, {"data", {1, -1}}}, "save_export: the argument 'data' must be a list of byte values."},
        {"save_export", {{"name", "a.csv"}, {"data", {1.5}}}, "save_export: the argument 'data' must be a list of byte values."},
        {"save_export", {{"name", "a.csv"}, {"data", "AQI="}}, "save_export: the argument 'data' must be a list of byte values."},
        {"whatsapp_send", {{"phone", "919800000000"}, {"text", "hi"}, {"pdf", 3}, {"name", "b.pdf"}, {"auto", false}},
         "whatsapp_send: the argument 'pdf' must be text."},
        {"opener:open_url", Json::object(), "opener:open_url: the argument 'url' is missing."},
        {"event:emit", {{"event", 7}}, "event:emit: the argument 'event' must be text."},
        {"http:fetch", {{"url", "http://127.0.0.1:47615/api"}, {"headers", {{"x-a", 1}}}},
         "http:fetch: the header 'x-a' must be text."},
    };
    for (const auto& c : cases) {
        Outcome out = h.call(c.name, c.args);
        ASSERT_TRUE(out.settled) << c.name;
        EXPECT_FALSE(out.ok) << c.name << " " << c.args.dump();
        EXPECT_EQ(out.error(), c.error);
    }
    EXPECT_TRUE(h.fake.opened.empty());
}

TEST_F(Gate, OnlyTheProgramsOwnWindowsReachTheGate) {
    // Only this label is added here, yet all four get the same refusal, the empty one included:
    // the decision rests on the caller's label.
    h.fake.add("whatsapp", true);
    for (const char* window : {"whatsapp", "phonepe", "vouchers", ""}) {
        Outcome out = h.call("app_ready", Json::object(), window);
        EXPECT_EQ(out.error(), "app_ready is not allowed in this window.") << window;
        // Framework calls are not granted to outside pages either.
        EXPECT_EQ(h.call("event:emit", {{"event", "ph-lock-try"}}, window).error(),
                  "event:emit is not allowed in this window.");
    }
    EXPECT_TRUE(h.fake.calls.empty());
    EXPECT_TRUE(h.fake.delivered.empty());
}

TEST_F(Gate, LaunchWindowMayOnlyTalkByEventsAndCloseItself) {
    // The cases run in order against one harness, so each leaves its effects for the next.
    struct Case {
        const char* name;
        Json args;
        bool allowed;
    } cases[] = {
        {"event:emit", {{"event", "ph-splash-up"}, {"payload", Json::object()}}, true},
        {"event:emit_to", {{"target", "main"}, {"event", "ph-lock-shown"}}, true},
        {"event:listen", {{"event", "ph-lock-ask"}}, true},
        {"event:unlisten", {{"event", "ph-lock-ask"}, {"id", 1}}, true},
        {"window:minimize", Json::object(), false},
        {"window:show", Json::object(), false},
        {"http:fetch", {{"url", "http://127.0.0.1:47615/api"}}, false},
        {"opener:open_url", {{"url", "https://x.example/"}}, false},
        {"process:restart", Json::object(), false},
        {"dialog:message", {{"message", "hi"}}, false},
        {"window:close", Json::object(), true},  // last: the window is gone afterwards
    };
    for (const auto& c : cases) {
        Outcome out = h.call(c.name, c.args, "splash");
        if (c.allowed) EXPECT_TRUE(out.ok) << c.name << ": " << out.value.dump();
        else EXPECT_EQ(out.error(), std::string(c.name) + " is not allowed in this window.");
    }
    // The single entry proves that the refused minimize and show never reached the platform, and
    // that the allowed event calls did not touch a window.
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"close splash"}));
    EXPECT_FALSE(h.app->restart_requested());
    EXPECT_TRUE(h.fake.opened.empty());
}

TEST_F(Gate, AppReadyShowsTheCounterAndClosesTheLaunchWindow) {
    // Starts minimized so that restoring it is a visible change and not just a recorded call.
    h.fake.windows["main"].minimized = true;
    Outcome first = h.call("app_ready");
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.value, nullptr);
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"show main", "unminimize main", "focus main", "close splash"}));
    EXPECT_TRUE(h.fake.windows["main"].visible);
    EXPECT_FALSE(h.fake.windows["main"].minimized);
    EXPECT_FALSE(h.fake.exists("splash"));

    // By now the launch window is gone, so a second call must succeed and bring the counter
    // forward without trying to close it again.
    h.fake.calls.clear();
    Outcome second = h.call("app_ready");
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
    EXPECT_FALSE(host::splash_held());
}

TEST_F(Gate, SplashHoldSetsTheFlagAndGivesTheLaunchWindowTheKeyboard) {
    EXPECT_TRUE(h.call("splash_hold").ok);
    EXPECT_TRUE(host::splash_held());
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"focus splash"}));
}

TEST_F(Gate, OpenExternalHandsOnlyWebAddressesToTheSystem) {
    // The scheme is matched without regard to case, and the address goes on exactly as given, with
    // its space and its capitals.
    EXPECT_TRUE(h.call("open_external", {{"url", "https://example.com/a b?q=1"}}).ok);
    EXPECT_TRUE(h.call("open_external", {{"url", "HTTP://example.com/"}}).ok);
    EXPECT_EQ(h.fake.opened, (std::vector<std::string>{"https://example.com/a b?q=1", "HTTP://example.com/"}));

    h.fake.opened.clear();
    // "httpx" begins with the same four letters and "https" has no colon, so testing only how the
    // text begins would let them through.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.example", "/tmp/x.pdf", "",
                            "httpx://example.com", "https"}) {
        EXPECT_EQ(h.call("open_external", {{"url", url}}).error(),
                  "Only web addresses (http or https) can be opened outside the program.")
            << url;
    }
    EXPECT_TRUE(h.fake.opened.empty());

    // An allowed address can still fail to open; the opener's own message must then reach the
    // caller unchanged.
    h.fake.opener_error = "No browser is set up on this computer.";
    EXPECT_EQ(h.call("open_external", {{"url", "https://example.com/"}}).error(), "No browser is set up on this computer.");
}

// Every command whose subsystem is not built yet reads its arguments and then
// says so plainly: never a made-up success.
TEST_F(Gate, CommandsOfLaterSubsystemsSayTheyAreMissing) {
    // raw stays false in all of these cases, so print_raw and ocr_read stop at the missing request
    // body, and open_vouchers stops at the address.
    struct Case {
        const char* name;
        Json args;
        const char* error;
        bool raw = false;
    } cases[] = {
        {"print_raw", Json::object(), "the bytes must be the request body"},
        {"ocr_read", {{"kind", "pdf"}}, "the file must be the request body"},
        {"open_vouchers", {{"url", "https://x.example/"}}, "refused: not a Hubble voucher address"},
        {"updater:check", Json::object(), "Updates run through the program's own update commands, not this call."},
        {"updater:download_and_install", Json::object(), "Updates run through the program's own update commands, not this call."},
        {"webview:print", Json::object(), "Printing is not in this build yet."},
    };
    for (const auto& c : cases) {
        Call call{c.name, c.args};
        call.raw = c.raw;
        if (c.raw) call.bytes = {1, 2, 3};
        Outcome out = h.call(call);
        ASSERT_TRUE(out.settled) << c.name;
        EXPECT_EQ(out.error(), c.error) << c.name;
    }
    EXPECT_TRUE(h.fake.calls.empty());
}

TEST_F(Gate, EventsReachOnlyTheProgramsOwnPages) {
    h.fake.add("whatsapp", true);
    h.fake.add("vouchers", true);
    Json payload = {{"pw", "secret"}};
    // Sent by the launch window, yet delivered to both pages, the sender's own included.
    ASSERT_TRUE(h.call("event:emit", {{"event", "ph-lock-try"}, {"payload", payload}}, "splash").ok);
    h.app->emit("print://done", {{"ok", true}});
    ASSERT_EQ(h.fake.delivered.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(h.fake.delivered[i].window, i % 2 == 0 ? "main" : "splash");
        EXPECT_EQ(h.fake.delivered[i].event, i < 2 ? "ph-lock-try" : "print://done");
    }
    EXPECT_EQ(h.fake.delivered[0].payload, payload);

    EXPECT_EQ(h.call("event:emit_to", {{"target", "whatsapp"}, {"event", "ph-lock-try"}, {"payload", payload}}).error(),
              "Events can be sent only to the windows \"main\" and \"splash\".");
    for (const char* bad : {"", "ph lock", "ph-lock-try<script>", "événement", "a.b"})
        EXPECT_FALSE(h.call("event:emit", {{"event", bad}}).ok) << bad;
    // Still four, so none of the refused events was delivered to either page before its error.
    EXPECT_EQ(h.fake.delivered.size(), 4u);

    // Sending to one target adds one entry, where event:emit adds two.
    ASSERT_TRUE(h.call("event:emit_to", {{"target", "splash"}, {"event", "ph-lock-say"}, {"payload", {{"say", "x"}}}}).ok);
    ASSERT_EQ(h.fake.delivered.size(), 5u);
    EXPECT_EQ(h.fake.delivered[4].window, "splash");
}

TEST_F(Gate, WindowCallsActOnTheCallersOwnWindow) {
    EXPECT_TRUE(h.call("window:minimize").ok);
    EXPECT_TRUE(h.call("window:toggle_maximize").ok);
    EXPECT_EQ(h.call("window:label").value, "main");
    // The window starts hidden, so the change to true after window:show comes from that call.
    // Reading the label or the visibility leaves no entry in calls.
    EXPECT_EQ(h.call("window:is_visible").value, false);
    EXPECT_TRUE(h.call("window:show").ok);
    EXPECT_EQ(h.call("window:is_visible").value, true);
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"minimize main", "toggle_maximize main", "show main"}));
    // The window still exists but its state cannot be read; the call must fail, since answering
    // false would pass for a hidden window.
    h.fake.windows["main"].visibility_readable = false;
    EXPECT_FALSE(h.call("window:is_visible").ok);
}

TEST_F(Gate, DialogsOpenerAndRestart) {
    h.fake.dialog_answer = "/home/shop/bill.pdf";
    Json opts = {{"title", "Save"}, {"defaultPath", "bill.pdf"}};
    Outcome saved = h.call("dialog:save", opts);
    EXPECT_EQ(saved.value, "/home/shop/bill.pdf");
    // The page's options must reach the platform unchanged.
    EXPECT_EQ(h.fake.dialog_opts.at(0), opts);

    // This call also takes tel and mailto addresses, while open_external refuses mailto; file
    // addresses are refused by both.
    EXPECT_TRUE(h.call("opener:open_url", {{"url", "tel:+919800000000"}}).ok);
    EXPECT_TRUE(h.call("opener:open_url", {{"url", "mailto:shop@example.com"}}).ok);
    EXPECT_FALSE(h.call("opener:open_url", {{"url", "file:///etc/passwd"}}).ok);
    EXPECT_TRUE(h.call("opener:reveal_item_in_dir", {{"path", "/home/shop/bill.pdf"}}).ok);
    EXPECT_EQ(h.fake.opened,
              (std::vector<std::string>{"tel:+919800000000", "mailto:shop@example.com", "/home/shop/bill.pdf"}));

    // Checked before the call as well, so the flag is known to be set by the restart and not from
    // the start.
    EXPECT_FALSE(h.app->restart_requested());
    EXPECT_TRUE(h.call("process:restart").ok);
    EXPECT_TRUE(h.app->restart_requested());
    EXPECT_TRUE(h.fake.quit_called);
}

// Copies share one settled state: after copy.resolve(1) the original counts as settled too, and
// its later reject and resolve are dropped, so the callback has run once and not three times.
TEST(Resolver, SettlesOnlyOnce) {
    int calls = 0;
    fw::Resolver r([&](bool, const Json&) { ++calls; });
    fw::Resolver copy = r;
    EXPECT_FALSE(r.settled());
    copy.resolve(1);
    r.reject("late");
    r.resolve(2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(r.settled());
}

} // namespace
} // namespace nurvo::test
