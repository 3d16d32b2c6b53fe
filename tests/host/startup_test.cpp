/*
 * Checks how the main window is placed at start, how the launch window gives way to it, which
 * windows close along with it, and which paths count as the app's own files. The window tests call
 * the host code against a fake that records each window action as text, so both the actions and
 * their order are compared. Work meant for the main thread stays queued until a test pumps it. The
 * path tests build real folders and links and change environment variables. Those variables and
 * the splash hold belong to the whole process, so the fixtures put them back after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "harness.h"

namespace nurvo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Fit, MainIsFittedToTheWorkArea) {
    // `size` is empty when the window fits and keeps its size; x and y include the work area's own
    // origin. For the second monitor, (1920 - 1360) / 2 = 280 plus the origin 1920 gives 2200, and
    // (1040 - 850) / 2 gives 95. At 1600x800 only the height is cut, to 800, and the width is
    // centred at 120.
    struct Case {
        fw::Rect work;
        fw::Size outer;
        std::optional<fw::Size> size;
        int x, y;
    } cases[] = {
        {{0, 0, 1280, 680}, {1360, 850}, fw::Size{1280, 680}, 0, 0},
        {{0, 40, 1280, 680}, {1360, 850}, fw::Size{1280, 680}, 0, 40},  // taskbar on top
        {{0, 0, 1920, 1040}, {1360, 850}, std::nullopt, 280, 95},
        {{0, 0, 1365, 851}, {1360, 850}, std::nullopt, 2, 0},           // odd difference: remainder dropped
        {{1920, 0, 1920, 1040}, {1360, 850}, std::nullopt, 2200, 95},   // second monitor
        {{0, 0, 1600, 800}, {1360, 850}, fw::Size{1360, 800}, 120, 0},  // only too tall
        {{0, 0, 1360, 850}, {1360, 850}, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        host::Fit fit = host::fit_to_work_area(c.work, c.outer);
        SCOPED_TRACE(std::to_string(c.work.width) + "x" + std::to_string(c.work.height));
        // An ASSERT, because the lines below read new_size and must not do so when it is empty.
        ASSERT_EQ(fit.new_size.has_value(), c.size.has_value());
        if (c.size) {
            EXPECT_EQ(fit.new_size->width, c.size->width);
            EXPECT_EQ(fit.new_size->height, c.size->height);
        }
        EXPECT_EQ(fit.x, c.x);
        EXPECT_EQ(fit.y, c.y);
    }
}

class Startup : public ::testing::Test {
protected:
    // The hold lives outside the fixture, so one left by an earlier test would stop the fallback
    // here.
    void SetUp() override { host::splash_held() = false; }
    void TearDown() override { host::splash_held() = false; }
    Harness h;
};

TEST_F(Startup, SetupHookFitsMainAndStartsTheFallback) {
    h.fake.work_area = fw::Rect{0, 0, 1280, 680};
    h.fake.outer = fw::Size{1360, 850};
    host::setup_hook(*h.app, 1ms);
    // Both calls are made inside setup_hook, before anything is pumped, with the size set before
    // the position.
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"set_size main 1280x680", "set_position main 0,0"}));
    // The fallback thread hands its window work to the main thread.
    ASSERT_TRUE(h.fake.wait_for_posted());
    h.fake.pump();
    EXPECT_TRUE(h.fake.windows["main"].visible);
    EXPECT_FALSE(h.fake.exists("splash"));
}

TEST_F(Startup, SetupHookLeavesMainAloneWhenItsScreenCannotBeRead) {
    h.fake.outer = fw::Size{1360, 850};  // no work area
    // The fallback is kept out by a delay it never reaches. Held instead, a
    // thread started late would find the hold cleared by TearDown and reach
    // for a harness already gone.
    host::setup_hook(*h.app, 24h);
    EXPECT_TRUE(h.fake.calls.empty());
}

TEST_F(Startup, HeldFallbackTouchesNothing) {
    ASSERT_TRUE(h.call("splash_hold").ok);
    h.fake.calls.clear();   // the hold's own: the launch window takes the keyboard
    // Called directly, the fallback waits out its delay on this thread and has queued its work by
    // the time it returns. That is why these tests pump at once, without the wait that
    // setup_hook's own thread needs.
    host::splash_fallback(*h.app, 1ms);
    // The hold is respected before anything is queued, not just when the queued work runs.
    EXPECT_EQ(h.fake.queued(), 0u);
    h.fake.pump();
    EXPECT_TRUE(h.fake.calls.empty());
    EXPECT_FALSE(h.fake.windows["main"].visible);
    EXPECT_TRUE(h.fake.exists("splash"));
}

TEST_F(Startup, FallbackShowsMainWithoutRestoringItAndClosesTheLaunchWindow) {
    h.fake.windows["main"].minimized = true;
    host::splash_fallback(*h.app, 1ms);
    EXPECT_TRUE(h.fake.calls.empty()) << "window work waits for the main thread";
    h.fake.pump();
    // Main is shown before the launch window closes, so the user is not left without a window in
    // between.
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"show main", "focus main", "close splash"}));
    EXPECT_TRUE(h.fake.windows["main"].minimized);
}

TEST_F(Startup, FallbackDoesNotTouchMainWhoseVisibilityCannotBeRead) {
    // When it is unknown whether main is visible, it is neither shown nor focused, but the launch
    // window still has to go.
    h.fake.windows["main"].visibility_readable = false;
    host::splash_fallback(*h.app, 1ms);
    h.fake.pump();
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"close splash"}));
}

TEST_F(Startup, FallbackAfterAppReadyLeavesTheShownCounter) {
    ASSERT_TRUE(h.call("app_ready").ok);
    // Clears what app_ready did itself, so a second show or focus by the fallback would stand out.
    h.fake.calls.clear();
    host::splash_fallback(*h.app, 1ms);
    h.fake.pump();
    EXPECT_TRUE(h.fake.calls.empty());
}

TEST_F(Startup, LaunchWindowGoneShowsAHiddenCounter) {
    // Taken out of the fake first, because the window no longer exists when its Destroyed event
    // arrives.
    h.fake.windows.erase("splash");
    h.app->window_event("splash", fw::WindowEvent::Destroyed);
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"show main", "focus main"}));

    h.fake.calls.clear();
    h.app->window_event("splash", fw::WindowEvent::Destroyed);  // main already shown
    h.app->window_event("splash", fw::WindowEvent::CloseRequested);
    h.app->window_event("whatsapp", fw::WindowEvent::Destroyed);
    EXPECT_TRUE(h.fake.calls.empty());
}

TEST(StartupWindows, ClosingMainClosesTheSideWindowsButNotVouchers) {
    // Asked to close (×, Alt+F4) or torn down from outside with no asking: the same.
    struct Case {
        const char* what;
        fw::WindowEvent event;
        std::vector<std::string> closed;
    };
    // The comparison includes the order, which is not the order in which the windows are added
    // below. The launch window is not added there, as the harness already has it.
    const std::vector<std::string> sides = {"close phonepe", "close whatsapp", "close splash"};
    const std::vector<Case> cases = {
        {"another event of main", fw::WindowEvent::Other, {}},
        {"closed by its own button", fw::WindowEvent::CloseRequested, sides},
        {"destroyed from outside", fw::WindowEvent::Destroyed, sides},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness for each case: windows closed in one would be missing in the next.
        Harness h;
        for (const char* w : {"whatsapp", "phonepe", "vouchers"}) h.fake.add(w, true);
        h.app->window_event("main", c.event);
        EXPECT_EQ(h.fake.calls, c.closed);
        EXPECT_TRUE(h.fake.exists("vouchers"));
        EXPECT_TRUE(h.fake.exists("main")) << "main's own close goes ahead by itself";
    }
}

TEST_F(Startup, ClosingMainSkipsSideWindowsThatAreNotOpen) {
    h.app->window_event("main", fw::WindowEvent::CloseRequested);
    // Windows that are not open are left out, not sent a close that would do nothing.
    EXPECT_EQ(h.fake.calls, (std::vector<std::string>{"close splash"}));
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // temp_directory_path() reads TMPDIR, so the root is worked out before that variable is
        // pointed at it.
        root_ = fs::temp_directory_path() / ("nurvo-host-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Nurvo");
        // A sibling whose name begins with "Nurvo", to catch a check that compares paths as plain
        // text.
        fs::create_directories(root_ / "Nurvo1");
        const char* old = std::getenv("TMPDIR");
        if (old) old_tmpdir_ = old;
        if (const char* run = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = run;
        ::setenv("TMPDIR", root_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        if (old_runtime_) ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    static void touch(const fs::path& p) { std::ofstream(p) << "%PDF"; }
    fs::path root_;
    std::optional<std::string> old_tmpdir_, old_runtime_;
};

// Each user of the computer has a folder of their own: two users never meet in one.
TEST_F(TempFolder, NamesTheUsersOwnTemporaryFolder) {
    EXPECT_EQ(host::app_temp_dir(), root_ / "Nurvo") << "the session's runtime folder";
    // An empty or relative runtime folder is passed over for the temporary folder. That one may be
    // shared between users, so the name carries the user id. Both variables point to the same
    // root, and the name alone shows which of them was used.
    for (const char* runtime : {"", "relative/run"}) {
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        EXPECT_EQ(host::app_temp_dir(), root_ / ("Nurvo-" + std::to_string(::geteuid()))) << runtime;
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(host::app_temp_dir(), root_ / ("Nurvo-" + std::to_string(::geteuid())));
}

TEST_F(TempFolder, OwnsOnlyFilesInsideItsFolder) {
    const fs::path inside = root_ / "Nurvo" / "print-1.pdf";
    touch(inside);
    EXPECT_TRUE(host::app_owns_path(inside));
    fs::remove(inside);
    EXPECT_TRUE(host::app_owns_path(inside)) << "a deleted file is judged by the path as sent";

    // These files really exist, so a refusal comes from where they are and not from their absence.
    touch(root_ / "Nurvo1" / "print-1.pdf");
    touch(root_ / "outside.pdf");
    fs::create_symlink(root_ / "outside.pdf", root_ / "Nurvo" / "link.pdf");
    // The accepted paths tidy up to Nurvo/a/b.pdf and Nurvo/c.pdf. Neither needs to exist, nor do
    // the folders named on the way.
    struct Case {
        std::string path;
        bool owned;
    } cases[] = {
        {(root_ / "Nurvo1" / "print-1.pdf").string(), false},   // sibling whose name starts the same
        {(root_ / "Nurvo1" / "gone.pdf").string(), false},
        {root_.string() + "/Nurvo/../../x.pdf", false},         // climbs out on paper, file absent
        {root_.string() + "/Nurvo/../outside.pdf", false},      // climbs out, file present
        {(root_ / "Nurvo" / "link.pdf").string(), false},       // a link inside pointing outside
        {root_.string() + "/Nurvo//a/./b.pdf", true},
        {root_.string() + "/Nurvo/sub/../c.pdf", true},
        {(root_ / "Nurvo").string(), false},                    // the folder itself is not a file in it
        {(root_ / "Nurvo").string() + "/", false},
        {"Nurvo/a.pdf", false},                                  // relative
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host::app_owns_path(c.path), c.owned) << c.path;
}

TEST_F(TempFolder, AFolderSomebodyElseMadeIsNotTrusted) {
    const fs::path folder = root_ / "Nurvo", theirs = root_ / "theirs";
    // SetUp has made a real folder here, which must go before a link can take its name.
    fs::remove_all(folder);
    fs::create_directories(theirs);
    touch(theirs / "print-1.pdf");
    // Made first as a link to a folder of somebody's choice.
    fs::create_symlink(theirs, folder);
    // print-1.pdf exists behind the link and new.pdf does not; both are refused, since the folder
    // itself is what fails.
    EXPECT_FALSE(host::app_owns_path((folder / "print-1.pdf").string()));
    EXPECT_FALSE(host::app_owns_path((folder / "new.pdf").string()));
    EXPECT_TRUE(fs::is_symlink(folder)) << "left as found";

    // Owned by another user (only root can arrange that here).
    fs::remove(folder);
    fs::create_directories(folder);
    // Without root this part is left out and the test still counts for the link above.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(host::app_owns_path((folder / "a.pdf").string()));
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    }
}

TEST_F(TempFolder, TheFolderIsMadeOrClosedToOthers) {
    const fs::path folder = root_ / "Nurvo";
    auto mode = [&] { return fs::status(folder).permissions() & fs::perms::mask; };
    // Opened to everybody first, because app_owns_path does more than answer: it narrows the
    // folder to its owner, and makes it when it is missing, as the second half shows.
    fs::permissions(folder, fs::perms::all);
    EXPECT_TRUE(host::app_owns_path((folder / "a.pdf").string()));
    EXPECT_EQ(mode(), fs::perms::owner_all);

    fs::remove_all(folder);
    EXPECT_TRUE(host::app_owns_path((folder / "a.pdf").string()));
    // symlink_status does not follow links, so a link to a folder would not pass for one.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(mode(), fs::perms::owner_all);
}

TEST_F(TempFolder, WhatExistsOfAPathMustLeadInside) {
    const fs::path folder = root_ / "Nurvo", away = root_ / "away";
    fs::create_directories(away / "deep");
    fs::create_directories(folder / "sub");
    fs::create_symlink(away, folder / "out");                    // a folder link pointing out
    // fs::exists follows links and would report this one as missing, yet writing to it would
    // create the file in `away`. The link itself has to be looked at.
    fs::create_symlink(away / "missing.pdf", folder / "dangling.pdf");  // a link to nothing yet
    fs::create_symlink(away / "deep", folder / "down");
    fs::create_symlink(folder / "sub", folder / "sideways");     // a link that stays inside
    // "down/../x.pdf" reads like folder/x.pdf, but `down` leads to away/deep, whose parent is
    // away, so the file would land in away/x.pdf. "sub/gone/../c.pdf" stays inside as sub/c.pdf,
    // while "gone/../../x.pdf" climbs to the root above the folder.
    struct Case {
        std::string path;
        bool owned;
    } cases[] = {
        {(folder / "out" / "new.pdf").string(), false},
        {(folder / "out" / "x" / "y.pdf").string(), false},
        {(folder / "dangling.pdf").string(), false},
        {(folder / "down" / ".." / "x.pdf").string(), false},  // ".." after a link is taken from where it leads
        {(folder / "sideways" / "new.pdf").string(), true},
        {(folder / "sub" / "gone" / ".." / "c.pdf").string(), true},
        {(folder / "gone" / ".." / ".." / "x.pdf").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(host::app_owns_path(c.path), c.owned) << c.path;
}

} // namespace
} // namespace nurvo::test
