/*
 * Turns the 'opts' object of a print command into a PageJob in two passes. The first reads each
 * field through Reader, which throws on a wrong JSON type and gives an empty optional for a
 * missing or null one. The second fills in defaults, clamps numbers and drops values that cannot
 * be used, without raising errors. So a wrong type stops the command, while an out-of-range number
 * is quietly brought into line.
 */
#include "page_job.h"

#include <algorithm>
#include <cmath>

#include "framework/args.h"

namespace nurvo::print {

namespace {

// Holds references to the message and the options, so it must not outlive either of them.
struct Reader {
    const fw::CommandMessage& m;
    const fw::Json& opts;

    [[noreturn]] void wrong(const char* key, const char* what) const {
        throw fw::ArgumentError(m.name + ": '" + key + "' of the argument 'opts' must be " + what + ".");
    }
    // A null counts as not given, so callers get the default for it and no type error.
    const fw::Json* get(const char* key) const {
        auto it = opts.find(key);
        return it == opts.end() || it->is_null() ? nullptr : &*it;
    }
    std::optional<std::string> text(const char* key) const {
        const fw::Json* v = get(key);
        if (!v) return std::nullopt;
        if (!v->is_string()) wrong(key, "text");
        return v->get<std::string>();
    }
    std::optional<bool> flag(const char* key) const {
        const fw::Json* v = get(key);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) wrong(key, "true or false");
        return v->get<bool>();
    }
    std::optional<double> number(const char* key) const {
        const fw::Json* v = get(key);
        if (!v) return std::nullopt;
        // Refusing infinities and NaN here means the clamps in read_page_job work on ordinary
        // numbers.
        if (!v->is_number() || !std::isfinite(v->get<double>())) wrong(key, "a number");
        return v->get<double>();
    }
    // A fractional JSON type is accepted when its value is whole; the 1e15 bound keeps the cast to
    // long long in range.
    std::optional<long long> whole(const char* key) const {
        const fw::Json* v = get(key);
        if (!v) return std::nullopt;
        if (v->is_number_unsigned() || (v->is_number_integer() && v->get<long long>() >= 0))
            return v->get<long long>();
        // 3.0 from a page is still a whole number; 2.5 and -1 are not.
        if (v->is_number_float() && v->get<double>() >= 0 && std::floor(v->get<double>()) == v->get<double>() &&
            v->get<double>() < 1e15)
            return static_cast<long long>(v->get<double>());
        // wrong never returns, so this path needs no value.
        wrong(key, "a whole number, 0 or more");
    }
};

bool blank(const std::string& s) {
    // An empty string is blank too, since all_of holds for no characters.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

} // namespace

PageJob read_page_job(const fw::CommandMessage& m) {
    const fw::Json opts = fw::arg_object(m, "opts");
    Reader r{m, opts};
    PageJob job;
    // Every field is read (and so checked) before any rule is applied.
    auto printer = r.text("printer");
    auto copies = r.whole("copies");
    auto collate = r.flag("collate");
    auto landscape = r.flag("landscape");
    auto color = r.flag("color");
    auto duplex = r.text("duplex");
    auto width = r.number("pageWidthIn");
    auto height = r.number("pageHeightIn");
    auto margin = r.number("marginIn");
    auto top = r.number("marginTopIn");
    auto bottom = r.number("marginBottomIn");
    auto scale = r.number("scale");
    auto ranges = r.text("pageRanges");
    auto per = r.whole("pagesPerSide");
    auto pdf = r.text("pdfPath");

    if (printer && !blank(*printer)) job.printer = printer;
    // Missing and 0 both mean one copy, and 250 becomes 99. The limit is applied as long long,
    // before narrowing to int.
    job.copies = !copies || *copies == 0 ? 1 : static_cast<int>(std::min<long long>(*copies, 99));
    job.collate = collate.value_or(true);
    job.landscape = landscape.value_or(false);
    job.color = color.value_or(true);
    // An empty optional equals neither word, so a missing or unknown value prints on one side.
    job.duplex = duplex == "long" ? Duplex::Long : duplex == "short" ? Duplex::Short : Duplex::One;
    // Follows the width alone: a width without a height sets this, yet leaves both sizes empty
    // below.
    job.custom_media = width.has_value();
    if (width && height && *width > 0.2 && *height > 0.2) {
        job.width_in = width;
        job.height_in = height;
    }
    // The common margin serves all four sides, and only top and bottom can override it. A margin
    // of 0.5 with a top of 3 gives 2.0 at the top and 0.5 elsewhere.
    const double all = std::clamp(margin.value_or(0.3), 0.0, 2.0);
    job.margin_left = job.margin_right = all;
    job.margin_top = top ? std::clamp(*top, 0.0, 2.0) : all;
    job.margin_bottom = bottom ? std::clamp(*bottom, 0.0, 2.0) : all;
    job.scale = std::clamp(scale.value_or(1.0), 0.1, 2.0);
    job.pdf_path = pdf;
    // A given pdfPath, even an empty one, leaves the ranges and pages per side at their defaults.
    if (!pdf) {
        if (ranges && !blank(*ranges)) job.page_ranges = *ranges;
        const long long p = per.value_or(1);
        // An unsupported count such as 3 leaves the field empty, while a missing one has become 1.
        if (p == 1 || p == 2 || p == 4 || p == 6 || p == 9 || p == 16) job.pages_per_side = static_cast<int>(p);
    }
    return job;
}

} // namespace nurvo::print
