#include "service/src/insert_queue.h"

#include <chrono>
#include <cstdio>

#include "service/src/log.h"
#include "service/src/metrics.h"

namespace parvellan {

InsertQueue::InsertQueue(Store &store, Limits limits, std::size_t max_batch)
    : store_(store), limits_(limits), max_batch_(max_batch), thread_([this] { run(); })
{}

InsertQueue::~InsertQueue() { stop(); }

void InsertQueue::submit(NewEntry entry, std::function<void(StoreOutcome)> done)
{
    {
        std::lock_guard lk(mu_);
        if (!stopping_) {
            jobs_.push_back(Job{std::move(entry), std::move(done)});
            metrics::registry().insert_queue_depth.add(1);
            done = nullptr;
        }
    }
    if (done)
        return done(StoreOutcome::Error);
    cv_.notify_one();
}

void InsertQueue::stop()
{
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void InsertQueue::run()
{
    std::vector<Job> batch;
    std::vector<NewEntry> entries;
    // What an earlier run of the service left is done first.
    bool housekeeping_left = true;
    for (;;) {
        {
            std::unique_lock lk(mu_);
            if (!housekeeping_left)
                cv_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty() && stopping_)
                return; // drained
            if (jobs_.empty()) {
                // Idle: one bounded step, so that a report coming meanwhile
                // waits for one step at most.
                lk.unlock();
                housekeeping_left = store_.maintain();
                continue;
            }
            while (!jobs_.empty() && batch.size() < max_batch_) {
                batch.push_back(std::move(jobs_.front()));
                jobs_.pop_front();
            }
        }
        metrics::registry().insert_queue_depth.add(-static_cast<std::int64_t>(batch.size()));
        metrics::registry().insert_batch_size.observe(static_cast<double>(batch.size()));
        // One clock reading per batch: the batch is decided as of this instant,
        // and reports of one address inside it are compared to each other.
        const auto now
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        entries.clear();
        for (auto &j : batch) {
            j.entry.now_ms = now;
            entries.push_back(std::move(j.entry));
        }
        // Only the store's failure answers ERROR: once the batch is committed,
        // nothing that goes wrong while answering may say it was not stored.
        std::vector<StoreOutcome> outcomes;
        try {
            outcomes = store_.insert_batch(entries, limits_);
        } catch (const std::exception &e) {
            log::warning(std::string("store error: ") + e.what());
            outcomes.assign(batch.size(), StoreOutcome::Error);
        }
        for (std::size_t i = 0; i < batch.size(); ++i)
            batch[i].done(outcomes[i]);
        batch.clear();
        housekeeping_left = store_.maintain();
    }
}

} // namespace parvellan
