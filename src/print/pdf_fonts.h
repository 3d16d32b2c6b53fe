// PDFs written by the web view carry every font whole (a megabyte for a
// one-line bill). This cuts each embedded TrueType font down to the glyphs
// the pages use, keeping glyph numbers, so the text, its widths and its
// copy-and-paste mapping stay exactly as written.
#pragma once

#include <string>

namespace nurvo::print {

// Rewrites the PDF at path in place. Answers an empty string, or a sentence
// saying why the file was left as it was (it is still a good PDF then).
std::string subset_pdf_fonts(const std::string& path);

} // namespace nurvo::print
