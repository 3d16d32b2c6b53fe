// The PhonePe window's shared values and the texts the host puts into the
// dashboard: the flags that the commands, the watcher, the park-later thread
// and the poll answers share, the reader and poll scripts, and the test of
// what counts as PhonePe's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "config/definition.h"

namespace nurvo::phonepe {

inline constexpr const char* kLabel = "phonepe";

// One set for the process (there is at most one window). Every write is an
// exchange; "take" is an exchange with false.
struct Flags {
    std::atomic<bool> parked{false};
    std::atomic<bool> park_asked{false};
    std::atomic<bool> unpark_asked{false};
    std::atomic<std::uint64_t> quiet_since{0};  // Unix seconds of a quiet open; 0 = none
    // The window the threads serve: one more with every new window, so a
    // thread of a closed one never takes up the next one under the same label.
    std::atomic<std::uint64_t> window{0};
};

Flags& flags();
void reset_flags();  // tests

// The reader for the dashboard's pages, with the dashboard's scheme and the domain written in.
std::string reader_script(const config::Definition& d);
const std::string& poll_script();

// The domain itself or a host under it ("x.<domain>"), any case.
bool host_on_domain(const std::string& host, const std::string& domain);
// An address with the dashboard's scheme and a host on PhonePe's domain.
bool address_on_domain(const std::string& url, const config::Definition& d);

} // namespace nurvo::phonepe
