/*
 * Workers share one queue behind one mutex: post adds at the back and wakes a worker, run takes
 * from the front. Once the stop flag is set, post refuses, but a worker leaves only when it finds
 * the queue empty.
 */
#include "worker_pool.h"

#include <algorithm>

namespace nurvo::fw {

WorkerPool::WorkerPool(std::size_t threads) {
    if (threads == 0) threads = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::shutdown() {
    {
        // Taken so the flag cannot change between a worker's test and its sleep, which would lose
        // the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // The lock is already released here, so other workers can take tasks meanwhile and a task
        // may itself call post.
        try {
            task();
        } catch (...) {
            // A task settles its own call; one that throws must not take the worker with it.
        }
    }
}

} // namespace nurvo::fw
