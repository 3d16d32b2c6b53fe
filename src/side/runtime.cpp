/*
 * Keeps one replaceable clock and one list of started threads, so that waiting and shutting down
 * run through a single place. start_thread adds to the list and clears out ended threads on the
 * way. stop_and_join raises g_stopping first, which ends sleeps and refuses new threads, then
 * joins what the list holds. g_stop_mutex covers the stop signal and g_threads_mutex the list.
 */
#include "runtime.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <thread>

namespace nurvo::side {

namespace {

std::atomic<bool> g_stopping{false};
std::mutex g_stop_mutex;
std::condition_variable g_stop_wake;

class RealClock final : public Clock {
public:
    Time now() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall() override { return std::chrono::system_clock::now(); }
    bool sleep(std::chrono::milliseconds d) override {
        std::unique_lock lock(g_stop_mutex);
        // wait_for answers true once stopping is seen, hence the negation. The flag is raised
        // under this same mutex, so a stop between the check and the wait is not missed.
        return !g_stop_wake.wait_for(lock, d, [] { return g_stopping.load(); });
    }
    // stop_and_join notifies g_stop_wake, not the caller's cv, so a stop is seen here only when a
    // slice ends.
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Time deadline,
                    const std::function<bool()>& ready) override {
        // In slices, so that closing the program is noticed within one.
        while (!ready() && !g_stopping && now() < deadline)
            cv.wait_until(lock, std::min(deadline, now() + std::chrono::milliseconds(100)));
        return ready();
    }
};

RealClock g_real;
std::atomic<Clock*> g_clock{&g_real};

struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};
std::mutex g_threads_mutex;
std::list<Running> g_threads;

} // namespace

Clock& clock() { return *g_clock.load(); }
void use_clock(Clock* fake) { g_clock = fake ? fake : &g_real; }

std::uint64_t unix_seconds() {
    const auto since = clock().wall().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

bool stopping() { return g_stopping; }

bool start_thread(std::function<void()> fn) {
    std::list<Running> finished;
    std::lock_guard lock(g_threads_mutex);
    if (g_stopping) return false;
    for (auto it = g_threads.begin(); it != g_threads.end();) {
        // splice moves the node into the other list, so its successor is taken first.
        auto next = std::next(it);
        if (it->done->load()) finished.splice(finished.end(), g_threads, it);
        it = next;
    }
    // Joining under the lock stays short, because done is set only after fn has ended.
    for (auto& r : finished) r.thread.join();
    auto done = std::make_shared<std::atomic<bool>>(false);
    g_threads.push_back({std::thread([fn = std::move(fn), done] {
                             try {
                                 fn();
                             } catch (...) {
                                 // Each thread answers its own call; nothing may end the process.
                             }
                             done->store(true);
                         }),
                         done});
    return true;
}

void stop_and_join() {
    {
        std::lock_guard lock(g_stop_mutex);
        g_stopping = true;
        g_stop_wake.notify_all();
    }
    for (;;) {
        std::list<Running> all;
        {
            std::lock_guard lock(g_threads_mutex);
            all.swap(g_threads);
        }
        if (all.empty()) return;
        // Joined without g_threads_mutex, so a thread that calls start_thread while ending gets
        // its refusal instead of blocking the join. A thread started here must not call this, as
        // it would join itself.
        for (auto& r : all) r.thread.join();
    }
}

std::size_t running_threads() {
    std::lock_guard lock(g_threads_mutex);
    return static_cast<std::size_t>(
        std::count_if(g_threads.begin(), g_threads.end(), [](const Running& r) { return !r.done->load(); }));
}

void allow_threads() {
    std::lock_guard lock(g_stop_mutex);
    g_stopping = false;
}

} // namespace nurvo::side
