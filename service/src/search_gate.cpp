#include "service/src/search_gate.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace parvellan {

struct SearchGate::Impl
{
    struct Client
    {
        std::deque<Job> waiting;
        std::size_t running = 0;
        std::string name; // its key: iterators do not outlive a rehash, the elements do
    };

    std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;
    std::unordered_map<std::string, Client> clients; // those with a search waiting or running
    std::list<Client *> turns;                       // those with a search waiting, next first
    std::vector<std::thread> threads;

    void serve(std::size_t share)
    {
        std::unique_lock lk(mu);
        for (;;) {
            auto next = turns.begin();
            while (next != turns.end() && (*next)->running >= share)
                ++next;
            if (next == turns.end()) {
                if (stopping && turns.empty())
                    return;
                cv.wait(lk);
                continue;
            }
            Client *c = *next;
            Job job = std::move(c->waiting.front());
            c->waiting.pop_front();
            ++c->running;
            turns.erase(next);
            if (!c->waiting.empty())
                turns.push_back(c);
            lk.unlock();
            job(true);
            job = nullptr; // whatever it holds goes before the lock is taken again
            lk.lock();
            --c->running;
            if (c->running == 0 && c->waiting.empty()) {
                const std::string name = std::move(c->name);
                clients.erase(name);
            }
            if (stopping)
                cv.notify_all();
        }
    }
};

SearchGate::SearchGate(std::size_t slots)
    : slots_(slots), share_(slots < 2 ? 1 : slots - std::max<std::size_t>(1, slots / 4)),
      impl_(std::make_unique<Impl>())
{
    for (std::size_t i = 0; i < slots_; ++i)
        impl_->threads.emplace_back([this] { impl_->serve(share_); });
}

SearchGate::~SearchGate()
{
    {
        std::lock_guard lk(impl_->mu);
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    for (auto &t : impl_->threads)
        t.join();
}

void SearchGate::run(const std::string &client, Job job)
{
    {
        std::lock_guard lk(impl_->mu);
        auto [it, added] = impl_->clients.try_emplace(client);
        Impl::Client &c = it->second;
        if (added)
            c.name = client;
        if (c.waiting.size() + c.running < kMostPendingPerClient) {
            if (c.waiting.empty())
                impl_->turns.push_back(&c);
            c.waiting.push_back(std::move(job));
            job = nullptr;
        }
    }
    if (job) {
        job(false);
        return;
    }
    impl_->cv.notify_one();
}

} // namespace parvellan
