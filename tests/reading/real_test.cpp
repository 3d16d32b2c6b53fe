// Tesseract, gdk-pixbuf and poppler on a bill drawn at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "bill_drawing.h"
#include "ocr/reading.h"

namespace nurvo::test {
namespace {

namespace fs = std::filesystem;

// Files are made by outside commands and drawing helpers into a folder of the test's own, then
// read as bytes through the real Linux platform.
class RealReading : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() / ("nurvo-reading-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // One test below points this variable at a folder that TearDown removes. Clearing it here
        // keeps that setting from reaching a later test in the same process.
        unsetenv("TESSDATA_PREFIX");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    // A file that cannot be opened gives no bytes rather than an error, so a missing file shows up
    // later as a failed read.
    static std::vector<std::uint8_t> bytes_of(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The command goes through the shell, so arguments with spaces need quotes. A failed ASSERT
    // leaves this helper, not the test that called it.
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    platform::Result<ocr::Reading> read(const std::string& file, const std::string& kind) {
        auto platform = platform::linux_reading_platform();
        return ocr::ocr_read_task(*platform, bytes_of(file), kind);
    }

    // Each printed row's batch, expiry, quantity and rate are among the words.
    static void expect_rows(const ocr::Page& page) {
        // A cell has to match one whole word as read, wherever it stands on the page. Which row it
        // was found in is not compared.
        std::multiset<std::string> words;
        for (const auto& w : page.words) words.insert(w.t);
        for (const auto& row : bill_rows())
            for (const auto& cell : {row.batch, row.expiry, row.qty, row.rate})
                EXPECT_TRUE(words.count(cell)) << "missing " << cell << " of " << row.product;
    }

    fs::path dir;
};

TEST_F(RealReading, APhotographedBillGivesEveryRowsFigures) {
    draw_bill_png(path("bill.png"), 1654, 2339);
    auto r = read(path("bill.png"), "image");
    ASSERT_TRUE(r) << r.error;
    ASSERT_EQ(r.value->pages.size(), 1u);
    const auto& page = r.value->pages[0];
    // The long side goes from 2339 to 2400 and the width follows: 3969600 / 2339 = 1697, fraction
    // dropped. The multiplication has to come first, since 1654 / 2339 in whole numbers is 0.
    EXPECT_EQ(page.width, 2400u * 1654 / 2339);
    EXPECT_EQ(page.height, 2400u);
    expect_rows(page);
    EXPECT_LT(std::fabs(page.angle), 0.5);
    EXPECT_FALSE(page.lines.empty());
    EXPECT_EQ(r.value->skipped, 0u);
    EXPECT_FALSE(r.value->language.empty());
}

TEST_F(RealReading, ABillTurnedClockwiseHasAPositiveAngle) {
    draw_bill_png(path("bill.png"), 1654, 2339);
    // A positive angle turns clockwise here, and white fills the corners the turn opens up. The
    // bounds of 1 and 3 leave the measured angle a degree either side of 2.
    run("convert " + path("bill.png") + " -background white -rotate 2 " + path("turned.png"));
    auto r = read(path("turned.png"), "image");
    ASSERT_TRUE(r) << r.error;
    double angle = r.value->pages.at(0).angle;
    EXPECT_GT(angle, 1.0);
    EXPECT_LT(angle, 3.0);
}

TEST_F(RealReading, APdfBillIsDrawnAt2331By3300AndRead) {
    draw_bill_pdf(path("bill.pdf"), 1);
    auto r = read(path("bill.pdf"), "pdf");
    ASSERT_TRUE(r) << r.error;
    ASSERT_EQ(r.value->pages.size(), 1u);
    EXPECT_EQ(r.value->pages[0].width, 2331u);
    EXPECT_EQ(r.value->pages[0].height, 3300u);
    expect_rows(r.value->pages[0]);
}

TEST_F(RealReading, OnlyTheFirstEightPagesOfAPdfAreRead) {
    draw_bill_pdf(path("twelve.pdf"), 12, true);
    // Pages 5 to 12 make a file of exactly eight, the most that are read, so nothing is skipped.
    // Its first page still says "Page 5", which shows the text comes from the page and not from
    // its position.
    run("qpdf --empty --pages " + path("twelve.pdf") + " 5-12 -- " + path("eight.pdf"));
    // A PDF with no pages at all: the read has to succeed with an empty list, not fail.
    run("qpdf --empty " + path("none.pdf"));
    struct Case {
        const char* file;
        std::size_t pages;
        std::uint32_t skipped;
    } cases[] = {{"twelve.pdf", 8, 4}, {"eight.pdf", 8, 0}, {"none.pdf", 0, 0}};
    for (const auto& c : cases) {
        auto r = read(path(c.file), "pdf");
        ASSERT_TRUE(r) << c.file << ": " << r.error;
        EXPECT_EQ(r.value->pages.size(), c.pages) << c.file;
        EXPECT_EQ(r.value->skipped, c.skipped) << c.file;
        // The first pages, in order: each carries its number.
        const int first = std::string(c.file) == "eight.pdf" ? 5 : 1;
        // Runs over the pages received, so the file with none passes on its counts alone.
        for (std::size_t i = 0; i < r.value->pages.size(); ++i)
            EXPECT_EQ(r.value->pages[i].lines, std::vector<std::string>{"Page " + std::to_string(first + int(i))}) << c.file;
    }
}

TEST_F(RealReading, APhotoIsReadAsStoredWhateverItsOrientationTag) {
    run("convert -size 300x200 xc:white -fill black -draw 'rectangle 20,20 200,40' " + path("stored.jpg"));
    auto jpeg = bytes_of(path("stored.jpg"));
    // An EXIF block after the start of the file saying "turn a quarter clockwise to show".
    const std::vector<std::uint8_t> exif = {0xff, 0xe1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2a, 0, 0, 0, 8,
                                            0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    // A JPEG opens with a two-byte start marker, and the block has to follow it; put at the very
    // front, the file would no longer be a JPEG.
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    auto platform = platform::linux_reading_platform();
    auto r = ocr::ocr_read_task(*platform, jpeg, "image");
    ASSERT_TRUE(r) << r.error;
    // Stored 300 by 200, read at three times that with the width still the longer side. Had the
    // tag been obeyed, the sides would be swapped to 600 by 900.
    EXPECT_EQ(r.value->pages.at(0).width, 900u);
    EXPECT_EQ(r.value->pages.at(0).height, 600u);
}

TEST_F(RealReading, LockedDamagedAndMislabelledFilesAreRefusedByStep) {
    draw_bill_pdf(path("bill.pdf"), 1, true);
    run("qpdf --encrypt secret owner 256 -- " + path("bill.pdf") + " " + path("locked.pdf"));
    const std::string not_pdf = "not a PDF this computer can open (a password on it?): ";
    auto r = read(path("locked.pdf"), "pdf");
    // rfind from position 0 tests only the start of the sentence, as the rest is the library's own
    // wording. An empty error fails this too.
    EXPECT_EQ(r.error.rfind(not_pdf, 0), 0u) << r.error;
    r = read(path("bill.pdf"), "image");  // a PDF sent as a picture
    EXPECT_EQ(r.error.rfind("not a picture this computer can open: ", 0), 0u) << r.error;
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(path("text.pdf")) << "hello";
    r = read(path("text.pdf"), "pdf");
    EXPECT_EQ(r.error.rfind(not_pdf, 0), 0u) << r.error;
}

TEST_F(RealReading, WithoutReadingDataTheSentenceSaysWhatToInstall) {
    fs::create_directories(dir / "empty");
    // Set before the platform is made, and pointing at a folder that exists but holds no reading
    // data.
    setenv("TESSDATA_PREFIX", (dir / "empty").c_str(), 1);
    draw_bill_png(path("bill.png"), 600, 800);
    auto platform = platform::linux_reading_platform();
    // Both faults hold here, no bytes and no language, and the empty file is the one reported.
    EXPECT_EQ(ocr::ocr_read_task(*platform, {}, "image").error, "the file is empty");
    EXPECT_EQ(ocr::ocr_read_task(*platform, bytes_of(path("bill.png")), "image").error,
              "This computer has no language for reading bills. Add one: install the English reading data "
              "(the package tesseract-ocr-eng)");
}

} // namespace
} // namespace nurvo::test
