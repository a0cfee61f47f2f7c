#include "service/src/insert_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "service/src/log.h"
#include "service/src/metrics.h"

namespace parvellan {

InsertQueue::InsertQueue(Store &store, Limits limits, std::size_t max_batch)
    : store_(store), limits_(limits), max_batch_(max_batch)
{
    for (std::size_t i = 0; i < std::max<std::size_t>(1, store.writers()); ++i)
        threads_.emplace_back([this] { run(); });
}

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
    cv_.notify_all();
    for (auto &t : threads_)
        if (t.joinable())
            t.join();
}

// A writer starts a batch at once when no other is in flight. Beside one,
// it waits until as many reports are waiting as the smallest batch in
// flight holds: a batch costs the database less a report the more it holds
// (its rows of one piece share index pages), so batches in flight together
// are kept as large as one alone would be, and are never made smaller to
// fill the time another spends waiting for its commit.
bool InsertQueue::ready_locked() const
{
    if (stopping_ || jobs_.size() >= max_batch_)
        return !jobs_.empty() || stopping_;
    if (jobs_.empty())
        return false;
    return flying_.empty() || jobs_.size() >= *std::min_element(flying_.begin(), flying_.end());
}

void InsertQueue::run()
{
    std::vector<Job> batch;
    std::vector<NewEntry> entries;
    // What an earlier run of the service left is done first.
    bool housekeeping_left = true;
    for (;;) {
        bool more = false;
        {
            std::unique_lock lk(mu_);
            if (!housekeeping_left)
                cv_.wait(lk, [&] { return ready_locked(); });
            if (!ready_locked()) {
                // Idle: one bounded step, so that a report coming meanwhile
                // waits for one step at most.
                lk.unlock();
                housekeeping_left = store_.maintain();
                continue;
            }
            if (jobs_.empty())
                return; // stopping and drained
            while (!jobs_.empty() && batch.size() < max_batch_) {
                batch.push_back(std::move(jobs_.front()));
                jobs_.pop_front();
            }
            flying_.push_back(batch.size());
            more = !jobs_.empty();
        }
        // More than a batch waiting: another writer need not wait for this one.
        if (more)
            cv_.notify_one();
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
        {
            std::lock_guard lk(mu_);
            flying_.erase(std::find(flying_.begin(), flying_.end(), batch.size()));
        }
        // What waited beside this batch may now go.
        cv_.notify_all();
        for (std::size_t i = 0; i < batch.size(); ++i)
            batch[i].done(outcomes[i]);
        batch.clear();
        housekeeping_left = store_.maintain();
    }
}

} // namespace parvellan
