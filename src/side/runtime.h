// The clock, the sleeps and the threads of the side windows (WhatsApp,
// PhonePe). Everything that waits goes through clock(), so tests can run
// minutes of waiting in fake time, and every thread is started here, so
// quitting can wake and join them all: no thread outlives the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace nurvo::side {

class Clock {
public:
    using Time = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual Time now() = 0;                                  // monotonic
    virtual std::chrono::system_clock::time_point wall() = 0;
    // False when the program is closing (the sleep may end early).
    virtual bool sleep(std::chrono::milliseconds d) = 0;
    // Waits on cv (lock held) until ready() or the deadline; answers ready().
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Time deadline,
                            const std::function<bool()>& ready) = 0;
};

Clock& clock();
void use_clock(Clock* fake);  // nullptr: the real clock again

// Whole seconds of Unix time; 0 for a clock set before 1970.
std::uint64_t unix_seconds();

bool stopping();
// Starts fn on a thread of its own; false (fn not run) once closing.
bool start_thread(std::function<void()> fn);
// Wakes every sleep and wait, and joins every thread started here.
void stop_and_join();
// Threads started here that have not ended yet (tests).
std::size_t running_threads();
// After stop_and_join: threads may start again (tests).
void allow_threads();

} // namespace nurvo::side
