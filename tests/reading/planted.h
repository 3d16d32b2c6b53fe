// A planted reader, picture and PDF: each answers from a script and writes
// down what it was asked.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "platform/reading.h"

namespace nurvo::test {

using platform::Band;
using platform::Pixels;
using platform::Recognition;
using platform::Result;

// One call to PlantedPicture::pixels with its arguments as given. `band` stays empty when the call
// named no band, which tells a whole-picture ask from one in strips.
struct PixelAsk {
    std::uint32_t width, height;
    bool scaled;
    std::optional<Band> band;
};

// Held by shared pointer in the platform and in what it makes, so a test can still read the lists
// here after the reader, picture or PDF is gone.
struct Script {
    // The reader's answers, one per picture or band, in the order read.
    std::deque<Result<Recognition>> answers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> read_sizes;  // pixels the reader got
    std::vector<PixelAsk> asks;                                        // pixels the pictures were asked for
    std::vector<std::pair<std::uint32_t, std::uint32_t>> drawn;        // PDF pages drawn
    std::string pixel_error;  // when set, the picture fails with it at ask number `fail_at`
    // Counts from 0 across the asks of all pictures on this script, not per picture. With 2 the
    // third ask fails, and the fourth succeeds again.
    std::size_t fail_at = 0;
};

class PlantedPicture : public platform::Picture {
public:
    PlantedPicture(std::shared_ptr<Script> s, std::uint32_t w, std::uint32_t h) : s_(std::move(s)), w_(w), h_(h) {}
    Result<std::pair<std::uint32_t, std::uint32_t>> size() override { return {std::make_pair(w_, h_), {}}; }
    // The answer carries a size but no image data is filled in. With a band the height is the
    // band's: an ask for 1000 by 5000 with a band 1200 high gives 1000 by 1200. `scaled` is
    // written down and changes nothing else.
    Result<Pixels> pixels(std::uint32_t width, std::uint32_t height, bool scaled, std::optional<Band> band) override {
        s_->asks.push_back({width, height, scaled, band});
        // The ask is already in the list here, so its own index is size minus one; hence the + 1.
        if (!s_->pixel_error.empty() && s_->asks.size() == s_->fail_at + 1) return Result<Pixels>::fail(s_->pixel_error);
        Pixels px;
        px.width = width;
        px.height = band ? band->height : height;
        return {px, {}};
    }

private:
    std::shared_ptr<Script> s_;
    std::uint32_t w_, h_;
};

class PlantedReader : public platform::Reader {
public:
    PlantedReader(std::shared_ptr<Script> s, std::string tag, std::optional<std::uint32_t> side)
        : s_(std::move(s)), tag_(std::move(tag)), side_(side) {}
    std::string language() const override { return tag_; }
    std::optional<std::uint32_t> largest_side() const override { return side_; }
    // The size is noted before an answer is taken, so a planted failure counts as a read too. Once
    // the answers run out, further reads succeed with no words.
    Result<Recognition> recognise(const Pixels& px) override {
        s_->read_sizes.emplace_back(px.width, px.height);
        if (s_->answers.empty()) return {Recognition{}, {}};
        // Moved out before pop_front, which destroys the element at the front.
        auto next = std::move(s_->answers.front());
        s_->answers.pop_front();
        return next;
    }

private:
    std::shared_ptr<Script> s_;
    std::string tag_;
    std::optional<std::uint32_t> side_;
};

class PlantedPdf : public platform::PdfDocument {
public:
    PlantedPdf(std::shared_ptr<Script> s, std::vector<std::pair<float, float>> pages, int broken)
        : s_(std::move(s)), pages_(std::move(pages)), broken_(broken) {}
    int page_count() override { return int(pages_.size()); }
    Result<std::pair<float, float>> page_size(int i) override { return {pages_.at(std::size_t(i)), {}}; }
    // The size is noted before the broken page is checked, so `drawn` includes the page that
    // fails. The picture shares this script, so `fail_at` runs on from page to page.
    Result<std::unique_ptr<platform::Picture>> draw(int i, std::uint32_t w, std::uint32_t h) override {
        s_->drawn.emplace_back(w, h);
        if (i == broken_) return Result<std::unique_ptr<platform::Picture>>::fail("drawing the page: out of ink");
        return {std::make_unique<PlantedPicture>(s_, w, h), {}};
    }
private:
    std::shared_ptr<Script> s_;
    std::vector<std::pair<float, float>> pages_;
    int broken_;
};

class PlantedPlatform : public platform::ReadingPlatform {
public:
    std::shared_ptr<Script> script = std::make_shared<Script>();
    bool has_language = true;
    std::string tag = "en-US";
    std::optional<std::uint32_t> side;
    std::uint32_t picture_w = 1000, picture_h = 800;
    std::vector<std::pair<float, float>> pdf_pages;
    // Pages count from 0, so -1 matches none and every page draws.
    int broken_page = -1;
    std::vector<std::string> opened;  // "picture" or "pdf", in order
    // A null reader stands for a computer with no language. Tag and side are copied now; changing
    // them later does not reach a reader already made.
    std::unique_ptr<platform::Reader> make_reader() override {
        if (!has_language) return nullptr;
        return std::make_unique<PlantedReader>(script, tag, side);
    }
    std::string no_language_sentence() const override { return "no language here"; }
    Result<std::unique_ptr<platform::Picture>> open_picture(const std::vector<std::uint8_t>&) override {
        opened.push_back("picture");
        return {std::make_unique<PlantedPicture>(script, picture_w, picture_h), {}};
    }
    Result<std::unique_ptr<platform::PdfDocument>> open_pdf(const std::vector<std::uint8_t>&) override {
        opened.push_back("pdf");
        return {std::make_unique<PlantedPdf>(script, pdf_pages, broken_page), {}};
    }
};

// A recognition of single-word lines.
inline Recognition words_at(std::vector<platform::ReaderWord> words, double angle = 0) {
    Recognition r;
    r.angle = angle;
    // The word's text serves as the line's text too, so lines and words agree.
    for (auto& w : words) r.lines.push_back({w.text, {w}});
    return r;
}

// n distinct words spread over a strip of the given height.
inline Recognition many_words(int n) {
    std::vector<platform::ReaderWord> words;
    // Forty words to a row, 20 apart, rows 30 apart. Word 85 lands at 100 across and 10 + 60 + 1 =
    // 71 down. The i % 7 unevenness is at most 6, too little to mix two rows.
    for (int i = 0; i < n; ++i)
        words.push_back({"w" + std::to_string(i), float(20 * (i % 40)), 10 + float(i / 40) * 30 + float(i % 7), 18, 20});
    return words_at(words);
}

} // namespace nurvo::test
