#include "ocr_command.h"

#include <atomic>
#include <cctype>

#include "ocr/reading.h"

namespace nurvo::host {

namespace {

std::atomic<platform::ReadingPlatform*> g_planted{nullptr};

// A header value with a byte outside visible ASCII and tab cannot be read as text.
bool readable(const std::string& value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

// Header names are matched without regard to case, as HTTP's are.
bool is_kind_header(const std::string& name) {
    static const std::string want = "x-kind";
    if (name.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != want[i]) return false;
    return true;
}

} // namespace

void plant_reading_platform(platform::ReadingPlatform* planted) { g_planted = planted; }

void ocr_read(fw::App&, fw::CommandMessage& m) {
    if (!m.raw) return m.resolver.reject("the file must be the request body");
    std::string kind = "image";
    for (const auto& [name, value] : m.headers)
        if (is_kind_header(name) && readable(value)) kind = value;
    try {
        std::unique_ptr<platform::ReadingPlatform> own;
        platform::ReadingPlatform* reading = g_planted.load();
        if (!reading) {
            own = platform::linux_reading_platform();
            reading = own.get();
        }
        auto result = ocr::ocr_read_task(*reading, m.bytes, kind);
        if (!result) return m.resolver.reject(result.error);
        // The gate's JSON keeps keys in its own order; the answer's text is built here.
        m.resolver.resolve(fw::Json::parse(ocr::to_json(*result.value).dump()));
    } catch (const std::exception& e) {
        m.resolver.reject(std::string("the reader stopped: ") + e.what());
    }
}

} // namespace nurvo::host
