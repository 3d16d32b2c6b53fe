// File extension → MIME type, shared by the build-time generator and the
// test build's folder reader so both serve a file the same way.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace nurvo::embed {

// Picks a MIME type from the text after a path's last dot, using a small table with a generic
// binary fallback, and tells from such a type whether compressing again is worthwhile. The two
// functions are tied by exact spelling, so a type renamed in the table must be renamed in the
// check too.
inline std::string mime_for(std::string_view path) {
    struct Row { std::string_view ext, mime; };
    static constexpr Row rows[] = {
        {"html", "text/html"},         {"htm", "text/html"},
        {"js", "text/javascript"},     {"mjs", "text/javascript"},
        {"css", "text/css"},           {"json", "application/json"},
        {"svg", "image/svg+xml"},      {"png", "image/png"},
        {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},          {"webp", "image/webp"},
        {"ico", "image/x-icon"},       {"woff2", "font/woff2"},
        {"woff", "font/woff"},         {"ttf", "font/ttf"},
        {"otf", "font/otf"},           {"txt", "text/plain"},
        {"tsv", "text/tab-separated-values"}, {"csv", "text/csv"},
        {"gz", "application/gzip"},    {"wasm", "application/wasm"},
        {"pdf", "application/pdf"},    {"xml", "application/xml"},
        {"map", "application/json"},
    };
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "v1.2/LICENSE" has dot 2 and slash 4, so
    // no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Only the last suffix counts, so "app.js.gz" yields "gz"; a trailing dot yields an empty
    // string, which matches no row.
    std::string ext(path.substr(dot + 1));
    // Table keys are lowercase, so "PNG" must be folded first. Taking unsigned char keeps tolower
    // defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& row : rows)
        if (row.ext == ext) return std::string(row.mime);
    return "application/octet-stream";
}

// Formats that are already compressed gain nothing from brotli.
inline bool already_compressed(std::string_view mime) {
    // Unlisted types, including the octet-stream fallback, return false.
    return mime == "application/gzip" || mime == "image/png" || mime == "image/jpeg" ||
           mime == "image/gif" || mime == "image/webp" || mime == "font/woff2" || mime == "font/woff" ||
           mime == "application/pdf";
}

} // namespace nurvo::embed
