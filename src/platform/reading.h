// What reading a bill needs of the computer: a character reader, a picture
// decoder and a PDF renderer. The reading itself (src/ocr) sees only these
// interfaces, so tests can plant a reader, a picture or a page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::platform {

// A value, or the sentence saying why there is none.
template <class T>
struct Result {
    std::optional<T> value;
    std::string error;
    static Result fail(std::string sentence) { return Result{std::nullopt, std::move(sentence)}; }
    explicit operator bool() const { return value.has_value(); }
};

// The step's words, a colon, one space, then the platform's own description.
inline std::string step_error(const std::string& step, const std::string& message) {
    std::string text = message;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return step + ": " + text;
}

// 8-bit RGB or RGBA rows, owned by `keep`.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    int channels = 3;
    int stride = 0;
    const std::uint8_t* data = nullptr;
    std::shared_ptr<void> keep;
};

struct Band {
    std::uint32_t top = 0, height = 0;
};

// A decoded picture: its first frame, as stored (an orientation tag is never applied).
class Picture {
public:
    virtual ~Picture() = default;
    virtual Result<std::pair<std::uint32_t, std::uint32_t>> size() = 0;  // "picture size"
    // The picture at width × height (scaled when they differ from its own
    // size), then the band cut from that. Steps: "scaling", "cutting a band",
    // "decoding the picture".
    virtual Result<Pixels> pixels(std::uint32_t width, std::uint32_t height, bool scaled, std::optional<Band> band) = 0;
};

struct ReaderWord {
    std::string text;
    float x = 0, y = 0, w = 0, h = 0;
};
struct ReaderLine {
    std::string text;
    std::vector<ReaderWord> words;
};
// One recognition: the reader's lines in its own order.
struct Recognition {
    std::optional<double> angle;  // degrees, positive when lines run downhill to the right
    std::vector<ReaderLine> lines;
};

class Reader {
public:
    virtual ~Reader() = default;
    virtual std::string language() const = 0;                 // a tag such as "en-US"; may be empty
    virtual std::optional<std::uint32_t> largest_side() const = 0;  // none when the reader sets no limit
    virtual Result<Recognition> recognise(const Pixels& pixels) = 0;  // "reading"
};

class PdfDocument {
public:
    virtual ~PdfDocument() = default;
    virtual int page_count() = 0;
    // Width and height in points. Steps: "opening a page", "page size".
    virtual Result<std::pair<float, float>> page_size(int index) = 0;
    // The page drawn on white at exactly width × height pixels ("drawing the page").
    virtual Result<std::unique_ptr<Picture>> draw(int index, std::uint32_t width, std::uint32_t height) = 0;
    // The page's own text in cells (a column's words together, as printed),
    // boxes in points from its top left; none for a page printed as a picture.
    virtual std::vector<ReaderWord> text_cells(int) { return {}; }
};

class ReadingPlatform {
public:
    virtual ~ReadingPlatform() = default;
    virtual std::unique_ptr<Reader> make_reader() = 0;  // none: no reading language here
    virtual std::string no_language_sentence() const = 0;
    // Step "not a picture this computer can open".
    virtual Result<std::unique_ptr<Picture>> open_picture(const std::vector<std::uint8_t>& bytes) = 0;
    // Never with a password. Step "not a PDF this computer can open (a password on it?)".
    virtual Result<std::unique_ptr<PdfDocument>> open_pdf(const std::vector<std::uint8_t>& bytes) = 0;
};

// Tesseract, gdk-pixbuf and poppler.
std::unique_ptr<ReadingPlatform> linux_reading_platform();

// The reading languages the locale names (LANGUAGE, then LC_ALL, then LANG),
// each as a tag ("en-IN") and Tesseract's name for its data ("eng"); then the
// English tags. Unknown languages and the C locale are left out.
struct ReadingLanguage {
    std::string tag;
    std::string data;
};
std::vector<ReadingLanguage> reading_languages(const char* language, const char* lc_all, const char* lang);

} // namespace nurvo::platform
