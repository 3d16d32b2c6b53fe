// A small fixed pool of threads for task commands. Tasks run in any order
// and any number at once; each task guards its own shared state.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nurvo::fw {

class WorkerPool {
public:
    // 0 means max(2, hardware threads).
    explicit WorkerPool(std::size_t threads = 0);
    ~WorkerPool();  // runs every task already posted, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues fn; false (and fn dropped) once the pool is shutting down.
    // An exception escaping fn is swallowed so the worker lives on.
    bool post(std::function<void()> fn);
    // Runs what is queued, stops taking new work and joins. Idempotent;
    // must not be called from one of the pool's own tasks.
    void shutdown();
    std::size_t size() const { return threads_.size(); }

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace nurvo::fw
