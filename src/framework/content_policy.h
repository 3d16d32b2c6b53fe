// The content policy the program's own pages are served with.
#pragma once

#include <string>

namespace nurvo::fw {

// Scripts, styles and frames of the program's own origin only; the page's
// own inline scripts by their digests, so nothing added later runs.
std::string content_policy(const std::string& html);

} // namespace nurvo::fw
