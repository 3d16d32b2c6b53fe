// The page files carried inside the program (written by tools/embed at
// build time) and the lookup the nurvo:// scheme serves them from.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo::gtk {

struct EmbeddedFile {
    const char* path;  // relative to the web folder, '/'-separated
    const char* mime;
    std::size_t offset, size, original_size;
    bool brotli;       // stored brotli-compressed; otherwise as-is
};

struct EmbeddedTable {
    const EmbeddedFile* files;  // sorted by path
    std::size_t count;
    const unsigned char* blob;
};

struct Asset {
    std::string mime;
    std::string bytes;
};

class AssetStore {
public:
    explicit AssetStore(const EmbeddedTable& table);
    // Folders searched before the embedded files (test builds only).
    void set_overlays(std::vector<std::filesystem::path> folders);

    // path: the part after "nurvo://app/", already URL-decoded, without query.
    // nullopt when there is no such file or the path tries to leave the folder.
    std::optional<Asset> find(std::string_view path) const;

private:
    const EmbeddedTable& table_;
    std::vector<std::filesystem::path> overlays_;
};

} // namespace nurvo::gtk
