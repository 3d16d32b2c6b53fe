// Reading a distributor's bill on this computer: a photograph or a PDF in,
// every word with its box, the lines and the text angle out, page by page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reading.h"

namespace nurvo::ocr {

using platform::Result;

struct Word {
    std::string t;
    float x = 0, y = 0, w = 0, h = 0;
};
struct Line {
    std::string text;
    float top = 0, bottom = 0;
};
struct PageRead {
    std::vector<Word> words;
    std::vector<Line> lines;
    double angle = 0;
};
struct Page {
    std::uint32_t width = 0, height = 0;
    double angle = 0;
    std::vector<Word> words;
    std::vector<std::string> lines;
    bool cells = false;  // read from the PDF's own text: each word is a whole cell
};
struct Reading {
    std::vector<Page> pages;
    std::uint32_t skipped = 0;
    std::string language;
};

// A picture opened, with the size it is read at.
struct PicturePlan {
    std::unique_ptr<platform::Picture> picture;
    std::uint32_t width = 0, height = 0;
    bool scaled = false;
};

// The size a picture of w × h is read at between the least and greatest side.
struct PlannedSize {
    std::uint32_t width, height;
    bool scaled;
};
PlannedSize plan_size(std::uint32_t w, std::uint32_t h, std::uint32_t least, std::uint32_t greatest);

Result<PicturePlan> ocr_decode(std::unique_ptr<platform::Picture> picture, std::uint32_t least, std::uint32_t greatest);
Result<PageRead> ocr_recognise(platform::Reader& reader, const platform::Pixels& pixels);
// The whole picture, and for a tall one the bands when they found clearly more.
Result<Page> ocr_pipeline(platform::Reader& reader, PicturePlan& plan);
// The whole reading of one file; kind "pdf" reads a PDF, anything else a picture.
Result<Reading> ocr_read_task(platform::ReadingPlatform& platform, const std::vector<std::uint8_t>& bytes,
                              const std::string& kind);

// Keys in the answer's order; floats in their shortest form.
nlohmann::ordered_json to_json(const Reading& reading);

// The size a PDF page of w × h points is drawn at, its longer side at target.
std::pair<std::uint32_t, std::uint32_t> pdf_page_pixels(float w, float h, float target);

} // namespace nurvo::ocr
