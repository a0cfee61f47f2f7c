// Group commit: requests hand their reports to one writer thread,
// which decides and stores everything waiting in a single transaction. One
// fsync then covers a whole batch, which is what makes durable inserts at
// synchronous=FULL fast, and one writer keeps the checks race-free within
// the process (the store's transaction covers other processes).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "service/src/store.h"

namespace parvellan {

class InsertQueue
{
public:
    InsertQueue(Store &store, Limits limits, std::size_t max_batch = 256);
    ~InsertQueue();
    InsertQueue(const InsertQueue &) = delete;
    InsertQueue &operator=(const InsertQueue &) = delete;

    // Without blocking: done runs on the writer thread once the report's
    // batch is committed or has failed (at once, here, when the queue has
    // stopped). It must not throw.
    void submit(NewEntry entry, std::function<void(StoreOutcome)> done);

    // Finishes what is queued, then refuses new work.
    void stop();

private:
    struct Job
    {
        NewEntry entry;
        std::function<void(StoreOutcome)> done;
    };
    void run();

    Store &store_;
    Limits limits_;
    std::size_t max_batch_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace parvellan
