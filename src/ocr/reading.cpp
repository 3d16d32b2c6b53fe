/*
 * Turns the bytes of a picture or PDF into pages of placed words, lines of text and an angle, and
 * writes them as JSON. ocr_read_task picks the path: a PDF page with enough real text is read from
 * that text, while other pages and pictures are sized by ocr_decode and read by ocr_pipeline,
 * which reads a tall page again in overlapping strips. Positions are in pixels of the page's
 * planned size, not of the file. A failure at any step travels up as a Result and ends the whole
 * reading.
 */
#include "reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace nurvo::ocr {

namespace {

constexpr std::uint32_t kTallPage = 1021;
constexpr std::uint32_t kBandHeight = 900;
// Neighbouring strips share 900 - 660 = 240 rows. With kCutEdge taken off at both cut edges, a
// word up to 234 pixels tall still lies clear in one of them; a larger step lowers that limit.
constexpr std::uint32_t kBandStep = 660;
constexpr float kCutEdge = 3;
constexpr float kWordMatch = 0.6f;
constexpr float kLineMatch = 4;
constexpr std::size_t kMostPdfPages = 8;
constexpr std::size_t kLeastTextWords = 20;

// Casting a double outside the integer's range is undefined behaviour, so the value is clamped
// before the cast.
std::uint32_t to_u32(double v) {
    if (!(v > 0)) return 0;  // below 0, and not a number
    if (v >= 4294967295.0) return 4294967295u;
    return std::uint32_t(v);
}

// Empty text counts as blank, since all_of holds for an empty range. Only ASCII white space is
// recognised.
bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Folds ASCII letters only; bytes of a multi-byte UTF-8 character pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_word(const Word& a, const Word& b) {
    if (a.t.size() != b.t.size()) return false;
    for (std::size_t i = 0; i < a.t.size(); ++i)
        if (lower(a.t[i]) != lower(b.t[i])) return false;
    // Centres are compared, so boxes of slightly different size still match. For words 20 pixels
    // high the centres must be less than 12 apart on both axes, so the same word one row of 20
    // further down stays a word of its own.
    float reach = kWordMatch * std::max(a.h, b.h);
    return std::fabs((a.x + a.w / 2) - (b.x + b.w / 2)) < reach && std::fabs((a.y + a.h / 2) - (b.y + b.h / 2)) < reach;
}

// Unlike same_word, the text must match exactly, case included. The reach is the new line's own
// height, but at least 4 pixels so that very flat lines can still match.
bool same_line(const Line& taken, const Line& line) {
    if (taken.text != line.text) return false;
    float reach = std::max(line.bottom - line.top, kLineMatch);
    return std::fabs(taken.top - line.top) < reach && std::fabs(taken.bottom - line.bottom) < reach;
}

// The band counts rows of the planned size, not of the original picture; without one the whole
// picture is given.
Result<platform::Pixels> ocr_bitmap(PicturePlan& plan, std::optional<platform::Band> band) {
    return plan.picture->pixels(plan.width, plan.height, plan.scaled, band);
}

Result<PageRead> read_part(platform::Reader& reader, PicturePlan& plan, std::optional<platform::Band> band) {
    auto pixels = ocr_bitmap(plan, band);
    if (!pixels) return Result<PageRead>::fail(pixels.error);
    return ocr_recognise(reader, *pixels.value);
}

// A page whose own text is real words is read from that text, exact, with no
// character reader's guesses; a font without a character map gives symbol
// soup, and such a page is read as a picture.
bool real_text(const std::vector<platform::ReaderWord>& words) {
    // Too few words say little about the page: a scan may carry just a stamped number or a heading
    // as text.
    if (words.size() < kLeastTextWords) return false;
    std::size_t good = 0;
    for (const auto& w : words)
        if (std::any_of(w.text.begin(), w.text.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
            ++good;
    // Six words in ten need an ASCII letter or digit, in whole numbers to avoid rounding: of 20
    // words, 12 are enough and 11 are not.
    return good * 10 >= words.size() * 6;
}

// Only the text of each line goes on; top and bottom served to match and sort the strips' lines.
Page page_record(std::uint32_t width, std::uint32_t height, PageRead read) {
    Page page{width, height, read.angle, std::move(read.words), {}};
    for (auto& line : read.lines) page.lines.push_back(std::move(line.text));
    return page;
}

// A 32-bit float as the shortest decimal that reads back as it; whole numbers as integers.
nlohmann::ordered_json number(float v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15f) return std::int64_t(v);
    // Widening the float directly would show its binary error: 0.1f would be written as
    // 0.10000000149011612. Going through its shortest text gives the double nearest to 0.1
    // instead.
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::strtod(std::string(text, end).c_str(), nullptr);
}
nlohmann::ordered_json number(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15) return std::int64_t(v);
    return v;  // nlohmann writes a double in its shortest form
}

} // namespace

// Brings the longest side between least and greatest, enlarging at most three times. With 2400 and
// 4000, 5000x2500 shrinks to 4000x2000, 3000x2000 stays as it is, and 600x400 grows only to
// 1800x1200.
PlannedSize plan_size(std::uint32_t w, std::uint32_t h, std::uint32_t least, std::uint32_t greatest) {
    std::uint32_t longest = std::max(w, h);
    // At least 1, so that an empty picture does not divide by zero below.
    double whole = std::max<std::uint32_t>(longest, 1);
    double target;
    if (longest > greatest) target = greatest;
    else if (longest >= least) return {w, h, false};
    else target = std::min<double>(least, 3 * whole);
    if (target == whole) return {w, h, false};
    double k = target / whole;
    return {std::max<std::uint32_t>(to_u32(std::floor(w * k)), 1), std::max<std::uint32_t>(to_u32(std::floor(h * k)), 1), true};
}

// Takes over the picture and asks only for its size; pixels are first requested in ocr_bitmap.
Result<PicturePlan> ocr_decode(std::unique_ptr<platform::Picture> picture, std::uint32_t least, std::uint32_t greatest) {
    auto size = picture->size();
    if (!size) return Result<PicturePlan>::fail(size.error);
    PlannedSize planned = plan_size(size.value->first, size.value->second, least, greatest);
    return {PicturePlan{std::move(picture), planned.width, planned.height, planned.scaled}, {}};
}

Result<PageRead> ocr_recognise(platform::Reader& reader, const platform::Pixels& pixels) {
    auto recognition = reader.recognise(pixels);
    if (!recognition) return Result<PageRead>::fail(recognition.error);
    PageRead read;
    read.angle = recognition.value->angle.value_or(0);
    for (auto& line : recognition.value->lines) {
        // The first word that is not blank sets top and bottom; starting from the zeros would pull
        // every line's top up to 0.
        bool any = false;
        float top = 0, bottom = 0;
        for (auto& w : line.words) {
            if (is_blank(w.text)) continue;
            top = any ? std::min(top, w.y) : w.y;
            bottom = any ? std::max(bottom, w.y + w.h) : w.y + w.h;
            any = true;
            read.words.push_back({std::move(w.text), w.x, w.y, w.w, w.h});
        }
        // A line kept only for its text would have no place on the page.
        if (any && !is_blank(line.text)) read.lines.push_back({std::move(line.text), top, bottom});
    }
    return {std::move(read), {}};
}

// The whole page is read first and stays the answer unless the strips find clearly more words.
Result<Page> ocr_pipeline(platform::Reader& reader, PicturePlan& plan) {
    auto whole = read_part(reader, plan, std::nullopt);
    if (!whole) return Result<Page>::fail(whole.error);
    if (plan.height < kTallPage) return {page_record(plan.width, plan.height, std::move(*whole.value)), {}};

    // Small print on a tall page is read better a strip at a time; the strips
    // overlap so that every row lies whole in one of them.
    std::vector<Word> words;
    std::vector<Line> lines;
    std::vector<double> angles;
    const std::uint32_t m = plan.height;
    for (std::uint32_t t = 0;; t += kBandStep) {
        // m - t cannot wrap below zero: the loop goes on only while t + 900 < m, so the next strip
        // has more than 240 rows left. A page of 1021 rows gives 0 to 900 and 660 to 1021.
        const std::uint32_t b = std::min(kBandHeight, m - t), e = t + b;
        auto read = read_part(reader, plan, platform::Band{t, b});
        if (!read) return Result<Page>::fail(read.error);
        // A strip without words has no say in the page's angle.
        if (!read.value->words.empty()) angles.push_back(read.value->angle);
        const float top_cut = kCutEdge, bottom_cut = float(b) - kCutEdge;
        for (auto& w : read.value->words) {
            // Drops words touching a cut edge, as they may be halves; the page's real top and
            // bottom are no cuts. A word at 890 to 910 is dropped from the first strip and found
            // at 230 to 250 in the second. The test needs strip coordinates, so it comes before
            // the shift by t.
            if ((t > 0 && w.y < top_cut) || (e < m && w.y + w.h > bottom_cut)) continue;
            w.y += float(t);
            // The earlier strip's reading of a word in the overlap wins.
            if (std::none_of(words.begin(), words.end(), [&](const Word& had) { return same_word(had, w); }))
                words.push_back(std::move(w));
        }
        for (auto& line : read.value->lines) {
            if ((t > 0 && line.top < top_cut) || (e < m && line.bottom > bottom_cut)) continue;
            line.top += float(t);
            line.bottom += float(t);
            if (std::none_of(lines.begin(), lines.end(), [&](const Line& had) { return same_line(had, line); }))
                lines.push_back(std::move(line));
        }
        if (e >= m) break;
    }
    // A later strip can add a line that lies above ones already taken, so arrival order is not
    // page order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.top < b.top; });
    std::sort(angles.begin(), angles.end());

    const std::size_t whole_count = whole.value->words.size();
    // The strips must find over a tenth more words: against 50 from the whole page, 56 win and 55
    // do not. Below 10 the tenth rounds down to 0, so one extra word is enough.
    if (words.size() > whole_count + whole_count / 10) {
        // The middle angle, the upper one of an even count, keeps one badly judged strip from
        // tilting the result.
        PageRead bands{std::move(words), std::move(lines), angles.empty() ? 0.0 : angles[angles.size() / 2]};
        return {page_record(plan.width, plan.height, std::move(bands)), {}};
    }
    return {page_record(plan.width, plan.height, std::move(*whole.value)), {}};
}

std::pair<std::uint32_t, std::uint32_t> pdf_page_pixels(float w, float h, float target) {
    // A side that is not a number is passed over here and ends up as 1 pixel below. A page of
    // 550x1100 with target 3300 has k = 3 and gives 1650x3300.
    float longest = std::isnan(w) ? h : std::isnan(h) ? w : std::max(w, h);
    if (!(longest >= 1.0f)) longest = 1.0f;
    const float k = target / longest;
    const float dw = std::floor(w * k), dh = std::floor(h * k);
    return {std::max<std::uint32_t>(to_u32(dw), 1), std::max<std::uint32_t>(to_u32(dh), 1)};
}

Result<Reading> ocr_read_task(platform::ReadingPlatform& platform, const std::vector<std::uint8_t>& bytes,
                              const std::string& kind) {
    using R = Result<Reading>;
    if (bytes.empty()) return R::fail("the file is empty");
    auto reader = platform.make_reader();
    if (!reader) return R::fail(platform.no_language_sentence());
    Reading reading;
    reading.language = reader->language();
    // The reader's own limit caps every size below; 4000 stands in when it names none, and a limit
    // under 1000 is raised to 1000.
    const std::uint32_t limit = std::max<std::uint32_t>(reader->largest_side().value_or(4000), 1000);

    // Every kind other than exactly "pdf" is opened as a picture.
    if (kind != "pdf") {
        auto picture = platform.open_picture(bytes);
        if (!picture) return R::fail(picture.error);
        auto plan = ocr_decode(std::move(*picture.value), std::min<std::uint32_t>(limit, 2400), std::min<std::uint32_t>(limit, 4000));
        if (!plan) return R::fail(plan.error);
        auto page = ocr_pipeline(*reader, *plan.value);
        if (!page) return R::fail(page.error);
        reading.pages.push_back(std::move(*page.value));
        return {std::move(reading), {}};
    }

    auto document = platform.open_pdf(bytes);
    if (!document) return R::fail(document.error);
    auto& pdf = **document.value;
    const int count = std::max(pdf.page_count(), 0);
    const int n = std::min<int>(count, kMostPdfPages);
    const float target = float(std::min<std::uint32_t>(limit, 3300));
    for (int i = 0; i < n; ++i) {
        auto size = pdf.page_size(i);
        if (!size) return R::fail(size.error);
        auto [dw, dh] = pdf_page_pixels(size.value->first, size.value->second, target);
        auto own = pdf.text_cells(i);
        // Each axis has its own factor because both pixel sides were rounded down separately. A
        // width that is zero, negative or not a number leaves x unscaled.
        if (real_text(own)) {
            // In the pixels the page would be drawn at, as a picture's words are.
            const float kx = size.value->first > 0 ? float(dw) / size.value->first : 1.0f;
            const float ky = size.value->second > 0 ? float(dh) / size.value->second : 1.0f;
            // Such a page has angle 0 and no lines, only words, and is marked as cells.
            Page page{dw, dh, 0, {}, {}, true};
            for (auto& w : own) page.words.push_back({std::move(w.text), w.x * kx, w.y * ky, w.w * kx, w.h * ky});
            reading.pages.push_back(std::move(page));
            continue;
        }
        auto drawn = pdf.draw(i, dw, dh);
        if (!drawn) return R::fail(drawn.error);
        // The page was drawn with its longest side at about the target, so this rarely resizes it
        // again.
        auto plan = ocr_decode(std::move(*drawn.value), std::min<std::uint32_t>(limit, 2400), std::min<std::uint32_t>(limit, 3300));
        if (!plan) return R::fail(plan.error);
        auto page = ocr_pipeline(*reader, *plan.value);
        if (!page) return R::fail(page.error);
        reading.pages.push_back(std::move(*page.value));
    }
    // Pages past the eighth are counted, not read: a PDF of 11 pages reports 3.
    reading.skipped = count > int(kMostPdfPages) ? std::uint32_t(count - int(kMostPdfPages)) : 0;
    return {std::move(reading), {}};
}

nlohmann::ordered_json to_json(const Reading& reading) {
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const auto& page : reading.pages) {
        nlohmann::ordered_json words = nlohmann::ordered_json::array();
        for (const auto& w : page.words)
            words.push_back({{"t", w.t}, {"x", number(w.x)}, {"y", number(w.y)}, {"w", number(w.w)}, {"h", number(w.h)}});
        pages.push_back({{"width", page.width}, {"height", page.height}, {"angle", number(page.angle)},
                         {"words", std::move(words)}, {"lines", page.lines}});
        // Each word of a page read from its own text is a whole cell.
        if (page.cells) pages.back()["cells"] = true;
    }
    return {{"pages", std::move(pages)}, {"skipped", reading.skipped}, {"language", reading.language}};
}

} // namespace nurvo::ocr
