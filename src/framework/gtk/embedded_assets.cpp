/*
 * Finds a page file by relative path: the path is checked first, then the overlay folders are
 * tried in order, then the embedded table is searched and its bytes copied or decompressed.
 */
#include "embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mime_types.h"

namespace nurvo::gtk {

namespace {

// A relative path with no empty, "." or ".." segment and no backslash.
bool safe_relative(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // Runs while start is at most the size, so the empty segment after a final '/' is seen: "a/"
    // has its last segment at 2 and is refused, as are "a//b" and "a/../b".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// Keeps a reference, so the table must outlive the store.
AssetStore::AssetStore(const EmbeddedTable& table) : table_(table) {}

void AssetStore::set_overlays(std::vector<std::filesystem::path> folders) { overlays_ = std::move(folders); }

std::optional<Asset> AssetStore::find(std::string_view path) const {
    if (!safe_relative(path)) return std::nullopt;

    for (const auto& folder : overlays_) {
        std::ifstream in(folder / std::string(path), std::ios::binary);
        std::error_code ec;
        // Opening a directory as a stream can succeed, so it is ruled out separately and the
        // search goes on.
        if (!in || std::filesystem::is_directory(folder / std::string(path), ec)) continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return Asset{embed::mime_for(path), bytes.str()};
    }

    const EmbeddedFile* begin = table_.files;
    const EmbeddedFile* end = table_.files + table_.count;
    // The binary search relies on the table being in byte order of path; an entry out of place
    // could be missed.
    const auto* it = std::lower_bound(begin, end, path,
                                      [](const EmbeddedFile& f, std::string_view p) { return std::string_view(f.path) < p; });
    if (it == end || std::string_view(it->path) != path) return std::nullopt;

    Asset asset{it->mime, std::string(it->original_size, '\0')};
    const unsigned char* stored = table_.blob + it->offset;
    if (!it->brotli) {
        // Relies on size being no larger than original_size, which set the buffer's length.
        if (it->size) std::memcpy(asset.bytes.data(), stored, it->size);
        return asset;
    }
    // Holds the buffer's room going in and the bytes written coming out; a result of another
    // length counts as no file.
    size_t out_size = asset.bytes.size();
    if (BrotliDecoderDecompress(it->size, stored, &out_size, reinterpret_cast<uint8_t*>(asset.bytes.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != it->original_size)
        return std::nullopt;
    return asset;
}

} // namespace nurvo::gtk
