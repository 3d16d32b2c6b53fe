// Files dragged onto one of the program's windows from another program.
// WebKitGTK gives the page such a drop without its files, so the host reads
// them and hands them to the page itself (page_api.js drops them again).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "types.h"

namespace nurvo::fw {

constexpr std::uintmax_t kDroppedFileLimit = 25ull * 1024 * 1024;

// The local paths a drop's URI list names; nullopt unless every entry is a
// file:// URI of a regular file, so links and text stay the web view's own.
std::optional<std::vector<std::filesystem::path>> dropped_paths(const std::vector<std::string>& uris);

// The page's event for a drop at (x, y): {x, y, files: [{name, type, data}]}
// with data in base64, or {x, y, error} when a file cannot be handed over.
Json dropped_files(const std::vector<std::filesystem::path>& paths, double x, double y,
                   std::uintmax_t limit = kDroppedFileLimit);

} // namespace nurvo::fw
