// The reading with a planted reader: sizes, bands, words and lines at band
// cuts, the choice between whole and bands, PDFs, refusals and the answer's form.
#include <gtest/gtest.h>

#include <cmath>

#include "ocr/reading.h"
#include "planted.h"

namespace nurvo::test {
namespace {

using ocr::ocr_read_task;
using platform::ReaderWord;

// The content does not matter, as the planted platform supplies the picture's size itself. It just
// must not be empty, which is refused first.
const std::vector<std::uint8_t> kBytes = {1, 2, 3};

// Reports a failed reading as a test failure but goes on with an empty Reading, so callers that
// index pages use at() or check the size.
ocr::Reading read_ok(PlantedPlatform& p, const std::string& kind = "image") {
    auto r = ocr_read_task(p, kBytes, kind);
    EXPECT_TRUE(r) << r.error;
    return r ? *r.value : ocr::Reading{};
}

std::vector<std::string> texts(const ocr::Page& page) {
    std::vector<std::string> out;
    for (const auto& w : page.words) out.push_back(w.t);
    return out;
}

// Sides are cut down to whole pixels, not rounded: 6000x4000 brought to 4000 gives 4000 * 4000 /
// 6000 = 2666.67, so 2666. Enlarging stops at the least side or at three times, whichever comes
// first: 1000x800 grows 2.4 times to 2400x1920, while 600x400 would need 4 times and gets 3.
TEST(PicturePlan, PicturesAreBroughtBetweenTheLeastAndGreatestSide) {
    struct Case {
        std::uint32_t w, h, least, greatest, pw, ph;
        bool scaled;
    } cases[] = {
        {6000, 4000, 2400, 4000, 4000, 2666, true},
        {3000, 2000, 2400, 4000, 3000, 2000, false},
        {1000, 800, 2400, 4000, 2400, 1920, true},
        {600, 400, 2400, 4000, 1800, 1200, true},   // three times, not up to 2,400
        {5000, 100, 2400, 4000, 4000, 80, true},
        {1, 1, 2400, 4000, 3, 3, true},
        {4000, 10, 2400, 4000, 4000, 10, false},    // exactly the greatest side
        {800, 2400, 2400, 4000, 800, 2400, false},  // exactly the least side
        {2331, 3300, 2400, 3300, 2331, 3300, false},  // a drawn PDF page
        {3000, 2000, 1000, 1000, 1000, 666, true},    // a reader limited to 1,000
    };
    for (const auto& c : cases) {
        auto p = ocr::plan_size(c.w, c.h, c.least, c.greatest);
        EXPECT_EQ(p.width, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(p.scaled, c.scaled) << c.w << "x" << c.h;
    }
}

// The page's size must equal the size the reader was really given, since the word positions are
// counted in those pixels.
TEST(PicturePlan, TheReaderGetsThePlannedSizeAndItsLimitIsAtLeast1000) {
    struct Case {
        std::optional<std::uint32_t> side;
        std::uint32_t w, h, pw, ph;
    } cases[] = {
        {std::nullopt, 6000, 4000, 4000, 2666},  // no limit given: 4,000
        {800, 3000, 2000, 1000, 666},            // 800 is raised to 1,000
        {3000, 6000, 4000, 3000, 2000},
    };
    for (const auto& c : cases) {
        PlantedPlatform p;
        p.side = c.side;
        p.picture_w = c.w;
        p.picture_h = c.h;
        auto reading = read_ok(p);
        ASSERT_EQ(reading.pages.size(), 1u);
        EXPECT_EQ(reading.pages[0].width, c.pw);
        EXPECT_EQ(reading.pages[0].height, c.ph);
        ASSERT_FALSE(p.script->read_sizes.empty());
        EXPECT_EQ(p.script->read_sizes[0], std::make_pair(c.pw, c.ph));
        EXPECT_TRUE(p.script->asks[0].scaled);
    }
}

// Bands are 900 rows tall and start every 660, so neighbours share 240 rows and a line cut by one
// can be whole in the other. The last takes what is left: at 1021 rows it has 1021 - 660 = 361. At
// 1020 rows the page is read whole and nothing more.
TEST(Bands, TallPagesAreAlsoReadInOverlappingBands) {
    struct Case {
        std::uint32_t height;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;  // top, height
    } cases[] = {
        {1020, {}},
        {1021, {{0, 900}, {660, 361}}},
        {3300, {{0, 900}, {660, 900}, {1320, 900}, {1980, 900}, {2640, 660}}},
    };
    for (const auto& c : cases) {
        PlantedPlatform p;
        p.picture_w = 2400;
        p.picture_h = c.height;
        read_ok(p);
        const auto& asks = p.script->asks;
        // One more than the bands, because the whole page is read first in any case.
        ASSERT_EQ(asks.size(), c.bands.size() + 1) << c.height;
        EXPECT_FALSE(asks[0].band.has_value());
        for (std::size_t i = 0; i < c.bands.size(); ++i) {
            ASSERT_TRUE(asks[i + 1].band.has_value());
            EXPECT_EQ(asks[i + 1].band->top, c.bands[i].first) << c.height << " band " << i;
            EXPECT_EQ(asks[i + 1].band->height, c.bands[i].second) << c.height << " band " << i;
            EXPECT_EQ(asks[i + 1].width, 2400u);
        }
    }
}

// More than a tenth more is needed, not exactly a tenth: against 100 words, 110 lose and 111 win.
// Against 5 the limit is 5.5, so 6 win. With nothing found on the whole page one word is enough,
// and with none on either side the whole reading stays.
TEST(Bands, TheBandsAreUsedOnlyWhenTheyFoundATenthMore) {
    struct Case {
        int whole, bands;
        bool bands_win;
    } cases[] = {{100, 111, true}, {100, 110, false}, {5, 6, true}, {5, 5, false}, {0, 1, true}, {0, 0, false}};
    for (const auto& c : cases) {
        PlantedPlatform p;
        p.picture_w = 1500;
        // This height gives two bands, so the script needs three answers: the whole page, band 0,
        // and an empty one for band 1.
        p.picture_h = 1021;
        auto whole = many_words(c.whole);
        // The different angles show which reading was taken even when the word counts are close;
        // the angle must come from the same reading as the words.
        whole.angle = 7;
        p.script->answers.push_back({whole, {}});
        auto band = many_words(c.bands);
        band.angle = 1;
        p.script->answers.push_back({band, {}});
        p.script->answers.push_back({Recognition{}, {}});
        auto reading = read_ok(p);
        const auto& page = reading.pages.at(0);
        EXPECT_EQ(page.words.size(), std::size_t(c.bands_win ? c.bands : c.whole)) << c.whole << " vs " << c.bands;
        EXPECT_EQ(page.angle, c.bands_win ? 1.0 : 7.0) << c.whole << " vs " << c.bands;
    }
}

// Page 1,021 rows tall: band 0 covers rows 0–900, band 1 rows 660–1,021.
ocr::Page two_bands(std::vector<ReaderWord> first, std::vector<ReaderWord> second) {
    // Each call has a platform of its own, so the answers are used up in a known order. The words
    // of the second band are given in band rows, and the page adds 660 to them.
    PlantedPlatform p;
    p.picture_w = 1500;
    p.picture_h = 1021;
    p.script->answers.push_back({Recognition{}, {}});  // the whole reading finds nothing
    p.script->answers.push_back({words_at(first), {}});
    p.script->answers.push_back({words_at(second), {}});
    auto reading = read_ok(p);
    return reading.pages.empty() ? ocr::Page{} : reading.pages[0];
}

// A word near a cut may be half a word, so it is left to the neighbouring band that sees it whole.
// Because of the overlap the same word can then arrive twice, and it is one word only if text and
// place both agree.
TEST(Bands, WordsAtTheCutsAreDroppedAndTheSameWordInTwoBandsIsKeptOnce) {
    // 2 px below the second band's top: it touches the cut.
    auto page = two_bands({}, {{"Qty", 100, 2, 40, 20}});
    EXPECT_TRUE(page.words.empty());
    // 3 px below: taken, at page row 663.
    page = two_bands({}, {{"Qty", 100, 3, 40, 20}});
    ASSERT_EQ(texts(page), std::vector<std::string>{"Qty"});
    EXPECT_EQ(page.words[0].y, 663.0f);
    // The first band already gave it: one word, in whatever case the first gave.
    page = two_bands({{"Qty", 101, 664, 40, 20}}, {{"QTY", 100, 3, 40, 20}});
    EXPECT_EQ(texts(page), std::vector<std::string>{"Qty"});
    // "Qty." is another word.
    page = two_bands({{"Qty", 101, 664, 40, 20}}, {{"Qty.", 100, 3, 40, 20}});
    EXPECT_EQ(texts(page), (std::vector<std::string>{"Qty", "Qty."}));
    // Centres 12 px apart (0.6 × 20): not the same place.
    page = two_bands({{"Qty", 112, 663, 40, 20}}, {{"QTY", 100, 3, 40, 20}});
    EXPECT_EQ(page.words.size(), 2u);
    // The first band's bottom cut lies at row 897: a word reaching past it is dropped there.
    page = two_bands({{"MRP", 10, 878, 40, 20}, {"Rate", 10, 877, 60, 20}}, {});
    EXPECT_EQ(texts(page), std::vector<std::string>{"Rate"});
    // The last band has no bottom cut.
    page = two_bands({}, {{"Total", 10, 340, 60, 21}});
    EXPECT_EQ(texts(page), std::vector<std::string>{"Total"});
}

// The second band's tops become 42 + 660 = 702 and 5 + 660 = 665. The one at 702 is the first
// band's line at 700 again and is dropped, while the one at 750 is far enough away to be a line of
// its own. Sorted by top this gives 100, 665, 700, 750.
TEST(Bands, LinesAreTakenOnceAndOrderedByTop) {
    PlantedPlatform p;
    p.picture_w = 1500;
    p.picture_h = 1021;
    // One word covers the whole line, so the line's top and height are those of the word.
    auto line = [](std::string text, float y, float h) {
        return platform::ReaderLine{text, {{text, 10, y, 200, h}}};
    };
    Recognition first, second;
    // Same text, tops 50 apart, each 40 tall: two lines.
    first.lines = {line("TOTAL 10", 700, 40), line("TOTAL 10", 750, 40), line("BATCH", 100, 20)};
    // The second band reads the first's line again, 2 px lower.
    second.lines = {line("TOTAL 10", 42, 40), line("AMOUNT", 5, 20)};
    p.script->answers.push_back({Recognition{}, {}});
    p.script->answers.push_back({first, {}});
    p.script->answers.push_back({second, {}});
    auto page = read_ok(p).pages.at(0);
    EXPECT_EQ(page.lines, (std::vector<std::string>{"BATCH", "AMOUNT", "TOTAL 10", "TOTAL 10"}));
}

// The angles are sorted and the one at half the count is taken: of 1.5 and 2.5 that is the upper,
// 2.5; of 0.2, 0.4 and 1.0 it is 0.4. A height of 1981 gives three bands, at 0, 660 and 1320.
TEST(Bands, ThePagesAngleIsTheBandsMiddleOne) {
    struct Case {
        std::uint32_t height;
        std::vector<double> angles;  // one per band; NAN marks a band with no words
        double page;
    } cases[] = {
        {1021, {1.5, 2.5}, 2.5},
        {1981, {0.4, 1.0, 0.2}, 0.4},
        {1981, {0.4, NAN, 0.2}, 0.4},  // a wordless band adds no angle
    };
    for (const auto& c : cases) {
        PlantedPlatform p;
        p.picture_w = 1500;
        p.picture_h = c.height;
        p.script->answers.push_back({Recognition{}, {}});
        int n = 0;
        for (double a : c.angles) {
            Recognition r = std::isnan(a) ? Recognition{} : words_at({{"w" + std::to_string(n++), 100, 100, 40, 20}});
            r.angle = std::isnan(a) ? 9.0 : a;
            p.script->answers.push_back({r, {}});
        }
        EXPECT_EQ(read_ok(p).pages.at(0).angle, c.page);
    }
}

// A failure in a later band must not be covered up by the good readings before it: the file fails
// with the reader's own sentence and no part of a page is handed out.
TEST(Bands, AnyFailingBandFailsTheWholeFile) {
    PlantedPlatform p;
    p.picture_w = 1500;
    p.picture_h = 3300;
    p.script->answers.push_back({many_words(50), {}});
    p.script->answers.push_back({many_words(50), {}});
    p.script->answers.push_back(Result<Recognition>::fail("reading: the reader gave up"));
    auto r = ocr_read_task(p, kBytes, "image");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, "reading: the reader gave up");

    PlantedPlatform q;
    q.picture_w = 1500;
    q.picture_h = 3300;
    // Here it is the preparing of a band's pixels that fails, not the reading, and that error too
    // comes through unchanged.
    q.script->pixel_error = "cutting a band: no room";
    q.script->fail_at = 3;
    r = ocr_read_task(q, kBytes, "image");
    EXPECT_EQ(r.error, "cutting a band: no room");
}

// Blank is judged for words and lines apart. The space in the first line is taller than its
// neighbours, rows 40 to 80; left in, it would stretch the line. Without it the top is 50 and the
// bottom 52 + 22 = 74. A line with blank text still gives its real word "Exp", and a line whose
// words are all blank gives nothing.
TEST(Recognise, BlankWordsAndWordlessLinesAreLeftOut) {
    Recognition r;
    r.lines = {
        {"Batch BT4417", {{"Batch", 10, 50, 60, 20}, {" ", 80, 40, 5, 40}, {"BT4417", 90, 52, 70, 22}}},
        {"  ", {{"Exp", 10, 100, 40, 20}}},  // its word stays, the line goes
        {"ghost", {{"\t", 10, 150, 40, 20}}},
    };
    platform::Pixels px;
    PlantedPlatform p;
    p.script->answers.push_back({r, {}});
    auto reader = p.make_reader();
    auto read = ocr::ocr_recognise(*reader, px);
    ASSERT_TRUE(read);
    ASSERT_EQ(read.value->words.size(), 3u);
    EXPECT_EQ(read.value->words[2].t, "Exp");
    ASSERT_EQ(read.value->lines.size(), 1u);
    EXPECT_EQ(read.value->lines[0].top, 50.0f);
    EXPECT_EQ(read.value->lines[0].bottom, 74.0f);
    EXPECT_EQ(read.value->angle, 0.0);  // no angle given
}

// Pages past the eighth are counted in skipped and not read: 12 pages give 8 and 4. A page of 595
// by 842 is drawn 3300 tall and 595 * 3300 / 842 = 2331.9 wide, cut down to 2331.
TEST(Pdf, AtMostEightPagesEachDrawnWithItsLongerSideAt3300) {
    struct Case {
        std::size_t pages, read;
        std::uint32_t skipped;
    } cases[] = {{12, 8, 4}, {8, 8, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        PlantedPlatform p;
        p.pdf_pages.assign(c.pages, {595.0f, 842.0f});
        auto reading = read_ok(p, "pdf");
        EXPECT_EQ(reading.pages.size(), c.read);
        EXPECT_EQ(reading.skipped, c.skipped);
        for (const auto& page : reading.pages) {
            EXPECT_EQ(page.width, 2331u);
            EXPECT_EQ(page.height, 3300u);
        }
    }
    EXPECT_EQ(ocr::pdf_page_pixels(842, 595, 3300), std::make_pair(3300u, 2331u));
    // A side that is not a number becomes one pixel and must not spoil the other side.
    EXPECT_EQ(ocr::pdf_page_pixels(NAN, 842, 3300), std::make_pair(1u, 3300u));
    // Taken at its real 0.5, the longer side would be blown up to 3300. Counted as 1 it gives 0.5
    // * 3300 = 1650 and 0.25 * 3300 = 825.
    EXPECT_EQ(ocr::pdf_page_pixels(0.5f, 0.25f, 3300), std::make_pair(1650u, 825u));  // the longer side counts as at least 1
}

TEST(Pdf, APageThatCannotBeDrawnFailsTheWholeFile) {
    PlantedPlatform p;
    p.pdf_pages.assign(4, {595.0f, 842.0f});
    // Counted from zero, so it is the third page that fails, after two that were drawn.
    p.broken_page = 2;
    auto r = ocr_read_task(p, kBytes, "pdf");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, "drawing the page: out of ink");
    EXPECT_EQ(p.script->drawn.size(), 3u);  // the fourth page is never drawn
}

// Only the exact text "pdf" opens a PDF; a capital or a trailing space makes it a picture. The
// refusals keep an order too: the empty file, then the language, and nothing is opened until both
// have passed.
TEST(ReadTask, KindAndRefusals) {
    PlantedPlatform p;
    for (const char* kind : {"image", "PDF", "", "pdf ", "jpeg"}) read_ok(p, kind);
    EXPECT_EQ(p.opened, std::vector<std::string>(5, "picture"));
    read_ok(p, "pdf");
    EXPECT_EQ(p.opened.back(), "pdf");

    PlantedPlatform none;
    none.has_language = false;
    EXPECT_EQ(ocr_read_task(none, {}, "image").error, "the file is empty");  // before the language
    EXPECT_EQ(ocr_read_task(none, kBytes, "image").error, "no language here");
    EXPECT_TRUE(none.opened.empty());

    PlantedPlatform gb;
    // The answer names the language the reader really uses, not a fixed one.
    gb.tag = "en-GB";
    EXPECT_EQ(read_ok(gb).language, "en-GB");
}

// The answer is compared as text because key order and number form are part of it. The floats must
// not show their binary tails: 0.1f is written 0.1, not 0.10000000149, and a whole value such as
// 2.0 is written 2.
TEST(Answer, KeysInOrderAndFloatsInShortestForm) {
    ocr::Reading reading;
    reading.language = "en-IN";
    reading.skipped = 4;
    reading.pages.push_back({2331, 3300, 1.5, {{"BT4417", 0.1f, 663, 40.5f, 1e-3f}}, {"BT4417 08/27"}});
    reading.pages.push_back({10, 20, 2.0, {}, {}});
    EXPECT_EQ(ocr::to_json(reading).dump(),
              R"({"pages":[{"width":2331,"height":3300,"angle":1.5,"words":[{"t":"BT4417","x":0.1,"y":663,"w":40.5,"h":0.001}],)"
              R"("lines":["BT4417 08/27"]},{"width":10,"height":20,"angle":2,"words":[],"lines":[]}],"skipped":4,"language":"en-IN"})");
}

// The locale's own languages come first and the three English ones fill up behind, with no tag
// twice: "hi_IN:en_GB" already gives en-GB, so just en-US and en-IN follow. Encoding and "@"
// endings are cut off, and C and POSIX name no language; a "C" in the second place does not keep
// the "de" in the third from being taken.
TEST(Languages, TheLocalesLanguagesThenEnglish) {
    struct Case {
        const char *language, *lc_all, *lang;
        std::vector<std::string> tags, data;
    } cases[] = {
        {nullptr, nullptr, nullptr, {"en-US", "en-IN", "en-GB"}, {"eng", "eng", "eng"}},
        {nullptr, nullptr, "en_IN.UTF-8", {"en-IN", "en-US", "en-GB"}, {"eng", "eng", "eng"}},
        {"hi_IN:en_GB", "", "C.UTF-8", {"hi-IN", "en-GB", "en-US", "en-IN"}, {"hin", "eng", "eng", "eng"}},
        {"", "ta_IN.UTF-8@x", "xx_YY", {"ta-IN", "en-US", "en-IN", "en-GB"}, {"tam", "eng", "eng", "eng"}},
        {"POSIX", "C", "de", {"de", "en-US", "en-IN", "en-GB"}, {"deu", "eng", "eng", "eng"}},
    };
    for (const auto& c : cases) {
        auto got = platform::reading_languages(c.language, c.lc_all, c.lang);
        std::vector<std::string> tags, data;
        for (const auto& l : got) {
            tags.push_back(l.tag);
            data.push_back(l.data);
        }
        EXPECT_EQ(tags, c.tags) << (c.lang ? c.lang : "-");
        EXPECT_EQ(data, c.data) << (c.lang ? c.lang : "-");
    }
}

} // namespace
} // namespace nurvo::test
