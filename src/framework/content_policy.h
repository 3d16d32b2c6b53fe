// The content policy the program's own pages are served with.
#pragma once

#include <string>

namespace nurvo::fw {

// Scripts, styles and frames of the program's own origin only; the page's
// own inline scripts by their digests, so nothing added later runs. A frame
// may also show the storefront, whose address (http(s)://host[:port][/path])
// is given; its origin alone is named.
std::string content_policy(const std::string& html, const std::string& storefront = {});

} // namespace nurvo::fw
