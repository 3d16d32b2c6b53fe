// A page job: the page's print options (PrintOpts) read into the settings
// the web view's print engine is given, every host rule applied.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/types.h"

namespace nurvo::print {

enum class Duplex { One, Long, Short };

struct PageJob {
    std::optional<std::string> printer;  // set when non-blank; the untrimmed text
    int copies = 1;                      // 1..99
    bool collate = true;
    bool landscape = false;
    bool color = true;
    Duplex duplex = Duplex::One;
    bool custom_media = false;           // pageWidthIn was given
    std::optional<double> width_in, height_in;  // both, or neither
    double margin_top = 0.3, margin_bottom = 0.3, margin_left = 0.3, margin_right = 0.3;
    double scale = 1;                    // 0.1..2
    std::string page_ranges;             // printing only
    std::optional<int> pages_per_side;   // printing only; 1, 2, 4, 6, 9 or 16
    std::optional<std::string> pdf_path;
};

// Throws fw::ArgumentError (named after the command) when opts is not an
// object or a field has the wrong JSON type.
PageJob read_page_job(const fw::CommandMessage& m);

// The engine behind print_page: prints the document of a window's web view
// and calls done once, on the main thread, with the PrintResult. A job that
// cannot be set up is done at once with ok false and a message.
class PagePrinter {
public:
    virtual ~PagePrinter() = default;
    virtual void print(const std::string& window, const PageJob& job, std::function<void(fw::Json)> done) = 0;
};

} // namespace nurvo::print
