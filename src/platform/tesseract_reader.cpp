// The character reader: Tesseract 5, one TessBaseAPI per reading.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "pixbuf_picture.h"

namespace nurvo::platform {

// Declared by hand because open_pdf below only forwards to it; the signature must match the
// definition or the link fails.
Result<std::unique_ptr<PdfDocument>> open_pdf_document(const std::vector<std::uint8_t>& bytes);

namespace {

// Two-letter language codes and the names Tesseract gives their data.
struct Code {
    std::string_view iso, data;
};
// language_of drops a locale whose code has no row here, so a further reading language needs both
// a row and its data file.
constexpr Code kCodes[] = {
    {"en", "eng"}, {"hi", "hin"}, {"bn", "ben"}, {"ta", "tam"}, {"te", "tel"}, {"mr", "mar"},
    {"gu", "guj"}, {"kn", "kan"}, {"ml", "mal"}, {"pa", "pan"}, {"or", "ori"}, {"as", "asm"},
    {"ur", "urd"}, {"ne", "nep"}, {"sa", "san"}, {"fr", "fra"}, {"de", "deu"}, {"es", "spa"},
    {"it", "ita"}, {"pt", "por"}, {"nl", "nld"}, {"ar", "ara"}, {"zh", "chi_sim"}, {"ja", "jpn"},
    {"ru", "rus"},
};

// "en_IN.UTF-8@euro" → "en-IN"; "C", "POSIX" and the unknown → nothing.
std::optional<ReadingLanguage> language_of(std::string locale) {
    // With neither mark present, find_first_of gives npos and the whole text stays.
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string iso = locale.substr(0, locale.find('_'));
    std::string region = locale.find('_') == std::string::npos ? "" : locale.substr(locale.find('_') + 1);
    // The match is exact and case-sensitive. "hi_IN" gives the tag "hi-IN", and a bare "hi" gives
    // "hi"; both read with "hin".
    for (const auto& c : kCodes)
        if (c.iso == iso) return ReadingLanguage{region.empty() ? iso : iso + "-" + region, std::string(c.data)};
    return std::nullopt;
}

std::string data_folder() {
    // A variable that is set but empty counts as unset.
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    return prefix && *prefix ? prefix : "/usr/share/tesseract-ocr/5/tessdata";
}

// Owns an engine that make_reader has already initialised with one language. The pointer must not
// be null, since the destructor calls End through it.
class TesseractReader : public Reader {
public:
    TesseractReader(std::unique_ptr<tesseract::TessBaseAPI> api, std::string tag) : api_(std::move(api)), tag_(std::move(tag)) {}
    ~TesseractReader() override { api_->End(); }

    std::string language() const override { return tag_; }
    std::optional<std::uint32_t> largest_side() const override { return std::nullopt; }  // Tesseract sets none

    Result<Recognition> recognise(const Pixels& px) override {
        // Tesseract asks OpenMP for up to four threads per line; on a busy
        // computer their spinning costs several times the work itself, and
        // two readings side by side would fight. One thread per reading.
        omp_set_max_active_levels(0);
        // The stride is the bytes from one row to the next, so padded rows are read correctly.
        api_->SetImage(px.data, int(px.width), int(px.height), px.channels, px.stride);
        // Has to follow SetImage, because the resolution belongs to the image just set.
        api_->SetSourceResolution(300);
        if (api_->Recognize(nullptr) != 0) return Result<Recognition>::fail(step_error("reading", "Tesseract could not read the picture"));
        Recognition out;
        std::vector<double> slopes;
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        // The do-while below reads a word before it tests for another, so a picture without words
        // must be kept out. Such a picture still succeeds, with no lines and no angle.
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            do {
                // A line is opened at its first word. The empty check makes sure lines.back()
                // below has something to refer to.
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || out.lines.empty()) {
                    ReaderLine line;
                    // Tesseract hands over a new[] array that the caller must free, hence the
                    // array form of unique_ptr.
                    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    if (text) line.text = text.get();
                    while (!line.text.empty() && std::isspace(static_cast<unsigned char>(line.text.back()))) line.text.pop_back();
                    out.lines.push_back(std::move(line));
                    int x1, y1, x2, y2;
                    // Short baselines are ignored because one pixel of rounding tilts them too
                    // far: 1 in 40 is already 1.4 degrees. A baseline 1000 wide that drops 17
                    // gives about 0.97 degrees.
                    if (it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2) && x2 - x1 > 40)
                        slopes.push_back(std::atan2(double(y2 - y1), double(x2 - x1)) * 180.0 / M_PI);
                }
                std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
                int l, t, r, b;
                // A word without a box is left out of words, though the line's text may still hold
                // it. The corners become a size: left 10 and right 50 give a width of 40.
                if (word && it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
                    out.lines.back().words.push_back({word.get(), float(l), float(t), float(r - l), float(b - t)});
            } while (it->Next(tesseract::RIL_WORD));
        }
        // The median slope of the printed lines' baselines: y grows downwards,
        // so lines running downhill to the right give a positive angle.
        if (!slopes.empty()) {
            // The median keeps one crooked line from turning the result: 0.5, 0.6, 0.7 and 9 give
            // index 2, so 0.7. An even count takes the upper of the two middle values.
            std::sort(slopes.begin(), slopes.end());
            out.angle = slopes[slopes.size() / 2];
        }
        // Drops the image and the results but keeps the language loaded, so the same reader can
        // recognise again. Everything returned has been copied out by now.
        api_->Clear();
        return {std::move(out), {}};
    }

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::string tag_;
};

class LinuxReading : public ReadingPlatform {
public:
    std::unique_ptr<Reader> make_reader() override {
        const std::string folder = data_folder();
        // The list is in order of preference, and the first language whose data is present and
        // loads is used alone.
        for (const auto& lang : reading_languages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LANG"))) {
            std::error_code ec;
            // The error code form keeps an unreadable folder from throwing; it just moves on to
            // the next language.
            if (!std::filesystem::is_regular_file(folder + "/" + lang.data + ".traineddata", ec)) continue;
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            // Data that cannot start the LSTM engine is passed over like a missing file, and the
            // engine is freed with its pointer.
            if (api->Init(folder.c_str(), lang.data.c_str(), tesseract::OEM_LSTM_ONLY) != 0) continue;
            api->SetPageSegMode(tesseract::PSM_AUTO);
            return std::make_unique<TesseractReader>(std::move(api), lang.tag);
        }
        return nullptr;
    }

    std::string no_language_sentence() const override {
        return "This computer has no language for reading bills. Add one: install the English reading data "
               "(the package tesseract-ocr-eng)";
    }

    Result<std::unique_ptr<Picture>> open_picture(const std::vector<std::uint8_t>& bytes) override {
        return decode_picture(bytes);
    }

    Result<std::unique_ptr<PdfDocument>> open_pdf(const std::vector<std::uint8_t>& bytes) override {
        return open_pdf_document(bytes);
    }
};

} // namespace

std::vector<ReadingLanguage> reading_languages(const char* language, const char* lc_all, const char* lang) {
    std::vector<ReadingLanguage> out;
    auto add = [&out](const std::string& locale) {
        auto found = language_of(locale);
        if (!found) return;
        // Duplicates are judged by tag, not by data, so "en-US" and "en-GB" both stay although
        // both read with "eng". The earliest place in the order is kept.
        for (const auto& had : out)
            if (had.tag == found->tag) return;
        out.push_back(*found);
    };
    if (language) {
        std::string list = language;
        // Splits at colons and skips empty parts. "hi_IN::en" adds 0 to 5, finds nothing at 6,
        // adds 7 to 9, then stops at 10. Clamping npos to the size ends the last part.
        for (std::size_t at = 0; at <= list.size();) {
            std::size_t end = std::min(list.find(':', at), list.size());
            if (end > at) add(list.substr(at, end - at));
            at = end + 1;
        }
    }
    // LC_ALL does not replace LANG here; both are added, LC_ALL first.
    if (lc_all && *lc_all) add(lc_all);
    if (lang && *lang) add(lang);
    // language_of splits at an underscore, so "en-US" must become "en_US" first; with the hyphen
    // it would match no code.
    for (const char* tag : {"en-US", "en-IN", "en-GB"}) add(std::string(tag).replace(2, 1, "_"));
    return out;
}

std::unique_ptr<ReadingPlatform> linux_reading_platform() { return std::make_unique<LinuxReading>(); }

} // namespace nurvo::platform
