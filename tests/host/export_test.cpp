/*
 * Drives save_export and reveal_saved through the harness, with a fake platform standing in for
 * the save box and the file manager and real files on disk. A test sets dialog_answer to the
 * chosen path, or to null for a cancelled box, before it calls save(), which runs the command on
 * another thread and pumps the main-thread queue. Tests then compare the settled outcome, what is
 * on disk and what the fake recorded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "harness.h"
#include "main/export_commands.h"

namespace nurvo::test {
namespace {

using fw::Json;
namespace fs = std::filesystem;

class SaveExport : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep tests that run at the same time out of
        // each other's folders.
        folder = fs::temp_directory_path() / ("nurvo-save-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // One test takes write permission from the folder; without it back, entries inside could
        // not be deleted.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    // The box opens on the main thread while the worker waits: the fake holds
    // it until the test pumps the main thread.
    Outcome save(const Json& args) {
        // pump() has to come before get(), or this thread would wait for a command that is itself
        // waiting for the queue. The options are looked at between the post and the pump, when a
        // box opened by the worker would already have been recorded. Capturing by reference is
        // sound because the task ends before this method returns.
        auto pending = std::async(std::launch::async, [&] { return h.call("save_export", args); });
        EXPECT_TRUE(h.fake.wait_for_posted());
        EXPECT_TRUE(h.fake.dialog_opts.empty()) << "the box must not open off the main thread";
        h.fake.pump();
        return pending.get();
    }
    static fw::Bytes read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return fw::Bytes(std::istreambuf_iterator<char>(in), {});
    }

    Harness h;
    fs::path folder;
};

TEST_F(SaveExport, CancelAnswersNullAndWritesNothing) {
    h.fake.dialog_answer = nullptr;
    Outcome out = save({{"name", "medicines-list.xlsx"}, {"data", {80, 75}}});
    ASSERT_TRUE(out.settled);
    EXPECT_TRUE(out.ok);
    EXPECT_TRUE(out.value.is_null());
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SaveExport, OverALargerFileLeavesExactlyTheNewBytes) {
    const fs::path target = folder / "sale-list.xlsx";
    // The old file is far longer than the new one: writing 4 bytes without cutting it would leave
    // 4996 old bytes behind, which the comparison of the whole file would catch.
    std::ofstream(target, std::ios::binary) << std::string(5000, 'x');
    h.fake.dialog_answer = target.string();
    Outcome out = save({{"name", "sale-list.xlsx"}, {"data", {0, 1, 255, 10}}});
    ASSERT_TRUE(out.ok) << out.error();
    EXPECT_EQ(out.value, target.string());
    EXPECT_EQ(read(target), (fw::Bytes{0, 1, 255, 10}));
}

TEST_F(SaveExport, AFolderThatCannotBeWrittenAnswersTheSystemsErrorNotThePath) {
    // Root writes through permission bits, so it is given a folder no one may create files in.
    fs::path locked = folder;
    if (::geteuid() == 0) locked = "/sys";
    else fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path target = locked / "gstr1.json";
    h.fake.dialog_answer = target.string();
    Outcome out = save({{"name", "gstr1.json"}, {"data", {123, 125}}});
    ASSERT_TRUE(out.settled);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.error().empty());
    // The message goes to the user, so it must not carry the folder's path, whichever of the two
    // folders was used.
    EXPECT_EQ(out.error().find(locked.string()), std::string::npos) << out.error();
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(SaveExport, TheBoxOffersOneFilterNamedByTheExtensionAsWritten) {
    // The pattern is the text after the dot with its case kept, or the whole name when there is no
    // dot. The label is matched by exact case: "pdf" gives "PDF", while "PDF" and "noext" fall
    // back to "Excel".
    struct Case {
        const char* name;
        const char* filter;
        const char* pattern;
    } cases[] = {
        {"a.pdf", "PDF", "pdf"},          {"a.PDF", "Excel", "PDF"},        {"gstr1.json", "JSON", "json"},
        {"noext", "Excel", "noext"},      {"hsn.csv", "CSV", "csv"},        {"medicines-list.xlsx", "Excel", "xlsx"},
    };
    h.fake.dialog_answer = nullptr;
    for (const auto& c : cases) {
        // Cleared for each name, so the count of one below belongs to this case alone.
        h.fake.dialog_opts.clear();
        Outcome out = save({{"name", c.name}, {"data", Json::array()}});
        ASSERT_TRUE(out.ok) << c.name;
        ASSERT_EQ(h.fake.dialog_opts.size(), 1u) << c.name;
        const Json& opts = h.fake.dialog_opts[0];
        EXPECT_EQ(opts["defaultPath"], c.name);
        EXPECT_FALSE(opts.contains("title")) << "the system's own title";
        EXPECT_EQ(opts["filters"], Json::array({{{"name", c.filter}, {"extensions", {c.pattern}}}})) << c.name;
    }
}

TEST_F(SaveExport, BytesOutsideZeroTo255AreRefusedBeforeAnyBox) {
    // 256 is one above the largest byte and -1 one below the smallest; the braces make even the
    // single number a list.
    for (const Json& data : {Json{1, 256}, Json{-1}}) {
        // Called directly, since save() would wait for queued work that a refused call must not
        // post.
        Outcome out = h.call("save_export", {{"name", "a.xlsx"}, {"data", data}});
        EXPECT_EQ(out.error(), "save_export: the argument 'data' must be a list of byte values.");
    }
    EXPECT_EQ(h.fake.queued(), 0u);
    EXPECT_TRUE(h.fake.dialog_opts.empty());
}

TEST_F(SaveExport, RevealShowsAnExistingFileByItsAbsolutePathAndRefusesAMissingOne) {
    const fs::path file = folder / "medicines-list.xlsx";
    std::ofstream(file) << "x";
    const fs::path here = fs::current_path();
    // The working directory belongs to the whole process, so it is changed for this one call only
    // and put back before any check can end the test.
    fs::current_path(folder);
    Outcome relative = h.call("reveal_saved", {{"path", "medicines-list.xlsx"}});
    fs::current_path(here);
    ASSERT_TRUE(relative.ok) << relative.error();
    EXPECT_EQ(h.fake.opened, std::vector<std::string>{file.string()});

    fs::remove(file);
    h.fake.opened.clear();
    for (const std::string& path : {file.string(), std::string()}) {
        Outcome out = h.call("reveal_saved", {{"path", path}});
        EXPECT_FALSE(out.ok) << path;
        EXPECT_FALSE(out.error().empty());
    }
    EXPECT_TRUE(h.fake.opened.empty());

    // The file exists again, so the error expected next can come only from the opener.
    std::ofstream(file) << "x";
    h.fake.opener_error = "The folder could not be opened: no file manager.";
    EXPECT_EQ(h.call("reveal_saved", {{"path", file.string()}}).error(), h.fake.opener_error);
}

} // namespace
} // namespace nurvo::test
