// ocr_read through the program's gate, as the page calls it.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "main/ocr_command.h"
#include "planted.h"

namespace nurvo::test {
namespace {

// Runs ocr_read through the app's own message handling with a planted platform behind it, so
// headers, the raw body and the wording of errors are tested together.
class OcrCommand : public ::testing::Test {
protected:
    void SetUp() override { host::plant_reading_platform(&planted); }
    // The platform is planted as a plain pointer. It is taken out here because TearDown runs
    // before the fixture's members are destroyed.
    void TearDown() override { host::plant_reading_platform(nullptr); }

    // Builds the message by hand because the file travels as a raw body with headers, and waits
    // for the resolver to turn its callback into a returned Outcome.
    Outcome read(fw::Bytes bytes, std::map<std::string, std::string> headers, bool raw = true) {
        // Shared, because the resolver may still be held and called after a timeout has made this
        // function return.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        fw::CommandMessage m;
        m.name = "ocr_read";
        m.key = h.app->command_key();
        m.window = "main";
        m.raw = raw;
        m.bytes = std::move(bytes);
        m.headers = std::move(headers);
        m.resolver = fw::Resolver([promise](bool ok, const fw::Json& v) { promise->set_value({true, ok, v}); });
        h.app->handle(std::move(m));
        // After a minute without an answer the empty Outcome comes back, which the callers can
        // tell by settled.
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {};
        return future.get();
    }

    PlantedPlatform planted;
    Harness h;
};

// The header's name is matched in any letter case but its value byte by byte: "X-Kind" works,
// "PDF" does not. Anything else falls back to a picture and is never an error.
TEST_F(OcrCommand, TheKindHeaderChoosesPdfOnlyWhenExactlyPdf) {
    struct Case {
        std::map<std::string, std::string> headers;
        const char* opened;
    } cases[] = {
        {{}, "picture"},
        {{{"x-kind", "pdf"}}, "pdf"},
        {{{"X-Kind", "pdf"}}, "pdf"},
        {{{"x-kind", "PDF"}}, "picture"},
        {{{"x-kind", ""}}, "picture"},
        {{{"x-kind", "image"}}, "picture"},
        {{{"x-kind", "pdf\x01"}}, "picture"},  // unreadable as text: a picture
    };
    for (const auto& c : cases) {
        Outcome out = read({1, 2, 3}, c.headers);
        ASSERT_TRUE(out.settled);
        EXPECT_TRUE(out.ok) << out.error();
        ASSERT_FALSE(planted.opened.empty());
        EXPECT_EQ(planted.opened.back(), c.opened);
    }
    Outcome out = read({1, 2, 3}, {});
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.value["pages"][0]["width"], 2400);
    EXPECT_EQ(out.value["pages"][0]["height"], 1920);
    EXPECT_EQ(out.value["skipped"], 0);
    EXPECT_EQ(out.value["language"], "en-US");
}

// Each refusal is met in turn: no raw body, an empty body, then no language. All come before the
// file is opened, so opened stays empty to the end.
TEST_F(OcrCommand, RefusalsArriveAsTheTasksOwnSentence) {
    Outcome out = read({}, {}, false);
    EXPECT_EQ(out.error(), "the file must be the request body");
    EXPECT_EQ(h.call("ocr_read", {{"kind", "pdf"}}).error(), "the file must be the request body");
    EXPECT_EQ(read({}, {}).error(), "the file is empty");
    planted.has_language = false;
    EXPECT_EQ(read({1}, {}).error(), "no language here");
    EXPECT_TRUE(planted.opened.empty());
}

TEST_F(OcrCommand, AnEmptyFileIsRefusedEvenWithoutReadingData) {
    host::plant_reading_platform(nullptr);
    auto empty = std::filesystem::temp_directory_path() / ("nurvo-no-tessdata-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    // Tesseract looks for its language data under this variable, so an empty folder gives a
    // computer without any, whatever is installed. The empty file must still be named first,
    // before the missing language.
    setenv("TESSDATA_PREFIX", empty.c_str(), 1);
    EXPECT_EQ(read({}, {{"x-kind", "pdf"}}).error(), "the file is empty");
    EXPECT_EQ(read({1, 2}, {}).error(),
              "This computer has no language for reading bills. Add one: install the English reading data "
              "(the package tesseract-ocr-eng)");
    unsetenv("TESSDATA_PREFIX");
    std::filesystem::remove_all(empty);
}

TEST_F(OcrCommand, AReaderThatBreaksOffSaysItStopped) {
    struct Throwing : PlantedPlatform {
        // An exception thrown while the reader is being made must reach the page as an ordinary
        // error, with its message after "the reader stopped: ".
        std::unique_ptr<platform::Reader> make_reader() override { throw std::runtime_error("out of memory"); }
    } throwing;
    host::plant_reading_platform(&throwing);
    EXPECT_EQ(read({1}, {}).error(), "the reader stopped: out of memory");
}

} // namespace
} // namespace nurvo::test
