/*
 * Works in two steps: dropped_paths() turns a drop's URIs into local paths, all or none, and
 * dropped_files() reads those into one event for the page. A file that fails ends the event with
 * an error and no files, so the page never gets part of a drop.
 */
#include "dropped_files.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nurvo::fw {

namespace {

// The encoded length counts a NUL: 3 bytes give 5, cut to 4 characters. Empty input gives 1, cut
// to empty text.
std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Guesses from the name and the first bytes together. The generic binary type is returned as empty
// text, the same as no answer. g_free accepts null, so both strings are freed without a test.
std::string mime_type(const std::filesystem::path& path, const std::string& head) {
    gboolean uncertain = FALSE;
    gchar* content = g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                          head.size(), &uncertain);
    gchar* mime = content ? g_content_type_get_mime_type(content) : nullptr;
    std::string type = mime ? mime : "";
    g_free(mime);
    g_free(content);
    return type == "application/octet-stream" ? "" : type;
}

// An empty error means success; bytes may be empty then too, for an empty file.
struct Read {
    std::string bytes;
    std::string error;
};

// Opened first and checked on the open file, so what is read is what was checked.
Read read_file(const std::filesystem::path& path, std::uintmax_t limit) {
    const std::string name = path.filename().string();
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the check on the
    // open descriptor then refuses the pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {{}, "\u201c" + name + "\u201d could not be opened."};
    struct stat st {};
    Read out;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = "\u201c" + name + "\u201d is not a file.";
    } else if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        out.error = "\u201c" + name + "\u201d is larger than " + std::to_string(limit / (1024 * 1024)) +
                    " MB and was not opened.";
    } else {
        // The size is fixed here. A file that grows meanwhile is read up to this size, and one
        // that shrinks ends early and is reported as unreadable.
        out.bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < out.bytes.size()) {
            const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
            // A signal may interrupt the read before it delivers anything; that is no failure, so
            // it is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != out.bytes.size()) out = {{}, "\u201c" + name + "\u201d could not be read."};
    }
    ::close(fd);
    return out;
}

} // namespace

std::optional<std::vector<std::filesystem::path>> dropped_paths(const std::vector<std::string>& uris) {
    std::vector<std::filesystem::path> paths;
    for (const std::string& uri : uris) {
        // rfind from position 0 tests the start of the text only. One entry of another kind gives
        // up the whole drop.
        if (uri.rfind("file://", 0) != 0) return std::nullopt;
        gchar* host = nullptr;
        gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
        const bool elsewhere = host && *host && std::string(host) != "localhost";  // another computer's file
        g_free(host);
        if (!name || elsewhere) {
            g_free(name);
            return std::nullopt;
        }
        std::filesystem::path path(name);
        g_free(name);
        std::error_code ec;
        // With an error code the check answers false for a missing or unreachable file, where the
        // other overload could throw.
        if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
        paths.push_back(std::move(path));
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

Json dropped_files(const std::vector<std::filesystem::path>& paths, double x, double y, std::uintmax_t limit) {
    Json event = {{"x", x}, {"y", y}};
    Json files = Json::array();
    for (const auto& path : paths) {
        Read read = read_file(path, limit);
        if (!read.error.empty()) {
            event["error"] = read.error;
            return event;
        }
        // substr stops at the end, so a file shorter than 4096 bytes is looked at whole.
        const std::string type = mime_type(path, read.bytes.substr(0, 4096));
        files.push_back({{"name", path.filename().string()}, {"type", type}, {"data", base64(read.bytes)}});
    }
    event["files"] = std::move(files);
    return event;
}

} // namespace nurvo::fw
