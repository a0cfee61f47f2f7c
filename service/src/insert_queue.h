// Group commit: requests hand their reports to the writer threads, each of
// which decides and stores everything waiting in a single transaction. One
// fsync then covers a whole batch, which is what makes durable inserts at
// synchronous=FULL fast. The store says how many batches may be in flight
// at once (Store::writers); its transactions keep the checks race-free
// between them as between processes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "service/src/store.h"

namespace parvellan {

class InsertQueue
{
public:
    InsertQueue(Store &store, Limits limits, std::size_t max_batch = 256);
    ~InsertQueue();
    InsertQueue(const InsertQueue &) = delete;
    InsertQueue &operator=(const InsertQueue &) = delete;

    // Without blocking: done runs on a writer thread once the report's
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
    bool ready_locked() const;

    Store &store_;
    Limits limits_;
    std::size_t max_batch_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::size_t> flying_; // the sizes of the batches in flight
    std::vector<std::thread> threads_;
};

} // namespace parvellan
