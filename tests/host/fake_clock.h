// Time that moves only when someone sleeps or waits: minutes of a side
// window's waiting in no time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "side/runtime.h"

namespace nurvo::test {

class FakeClock final : public side::Clock {
public:
    Time now() override { return Time(std::chrono::nanoseconds(ns_.load())); }
    std::chrono::system_clock::time_point wall() override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) +
               std::chrono::nanoseconds(ns_.load());
    }
    bool sleep(std::chrono::milliseconds d) override {
        if (side::stopping()) return false;
        ns_ += std::chrono::nanoseconds(d).count();
        return true;
    }
    bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, Time deadline,
                    const std::function<bool()>& ready) override {
        if (ready()) return true;
        ns_ = std::max(ns_.load(), deadline.time_since_epoch().count());
        return ready();
    }
    double seconds() { return ns_.load() / 1e9; }

private:
    std::atomic<std::int64_t> ns_{1'000'000'000};
};

// The side windows' threads on a fake clock for one test; whatever the test
// left running is woken and joined when this goes, before what it uses.
class SideTime {
public:
    SideTime() {
        side::allow_threads();
        side::use_clock(&clock);
    }
    ~SideTime() {
        side::stop_and_join();
        side::use_clock(nullptr);
        side::allow_threads();
    }
    SideTime(const SideTime&) = delete;
    SideTime& operator=(const SideTime&) = delete;
    FakeClock clock;
};

} // namespace nurvo::test
