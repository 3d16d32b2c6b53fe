// The PhonePe feed on the host: the watcher (a round every 2 s for as long
// as the window lives), the park-later thread of a quiet open, and the
// handling of each poll answer the web view delivers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "framework/app.h"

namespace nurvo::phonepe {

// The last status note one watcher sent; empty with every new window.
struct LastNote {
    std::mutex mutex;
    std::string text;
};

// Both serve only the window numbered `window` (Flags::window when it opened).
void watcher(fw::App& app, std::shared_ptr<LastNote> last, std::uint64_t window);
void park_later(fw::App& app, std::uint64_t window);
// One poll's answer: the JSON text the web view made of the poll's value.
void poll_answer(fw::App& app, const std::string& answer, LastNote& last);

// The page PhonePe asks a person to sign in on.
bool signin_page(const std::string& page);

} // namespace nurvo::phonepe
