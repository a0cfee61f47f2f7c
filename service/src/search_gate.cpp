#include "service/src/search_gate.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    std::size_t idle = 0;                            // threads waiting for a turn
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
                ++idle;
                cv.wait(lk);
                --idle;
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

namespace {

// A search thread runs a query to its end while the I/O threads each carry
// many connections: when both want a CPU, an I/O thread that waits holds
// up every answer ready on it and every request arriving, which is what
// turns a queue that moves evenly into a tail of bursts. At a lower
// priority, the search threads give way to it as soon as it wakes.
// Nothing is lost if the call fails (a process at the lowest priority).
void yield_to_io_threads()
{
    constexpr int kBelowIoThreads = 5;
    const auto me = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, me);
    if (errno == 0)
        setpriority(PRIO_PROCESS, me, std::min(now + kBelowIoThreads, 19));
}

} // namespace

std::size_t SearchGate::share_of(std::size_t slots)
{
    return slots < 2 ? 1 : slots - std::max<std::size_t>(1, slots / 4);
}

std::size_t SearchGate::slots_for_share(std::size_t share)
{
    std::size_t slots = share + 1;
    while (share_of(slots) < share)
        ++slots;
    return slots;
}

SearchGate::SearchGate(std::size_t slots) : slots_(slots), share_(share_of(slots)), impl_(std::make_unique<Impl>())
{
    for (std::size_t i = 0; i < slots_; ++i)
        impl_->threads.emplace_back([this] {
            yield_to_io_threads();
            impl_->serve(share_);
        });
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
    bool wake = false;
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
            // A client at its share is served by the slot it frees next; a
            // thread woken for it would only go back to sleep.
            wake = impl_->idle > 0 && c.running < share_;
        }
    }
    if (job) {
        job(false);
        return;
    }
    if (wake)
        impl_->cv.notify_one();
}

} // namespace parvellan
