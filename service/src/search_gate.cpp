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
#include <utility>
#include <unordered_map>
#include <vector>

namespace parvellan {

struct SearchGate::Impl
{
    // A search waiting for its turn: one of the two is set.
    struct Entry
    {
        Job job;
        Started started;
    };
    struct Client
    {
        std::deque<Entry> waiting;
        std::size_t running = 0;
        std::string name; // its key: iterators do not outlive a rehash, the elements do
    };
    using Starts = std::vector<std::pair<Client *, Started>>;

    Impl(std::size_t slots, std::size_t share) : slots(slots), share(share) {}

    const std::size_t slots, share;
    std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;
    std::unordered_map<std::string, Client> clients; // those with a search waiting or running
    std::list<Client *> turns;                       // those with a search waiting, next first
    std::size_t busy = 0;                            // slots held
    std::deque<std::pair<Client *, Job>> handed;     // taken for a thread, not yet on one
    std::vector<std::thread> threads;

    // Under the lock: every search that may start now leaves its queue,
    // clients taking turns; jobs go to the threads, the others into `here`
    // for the caller to start once the lock is released.
    void dispatch(Starts &here)
    {
        while (busy < slots) {
            auto next = turns.begin();
            while (next != turns.end() && (*next)->running >= share)
                ++next;
            if (next == turns.end())
                return;
            Client *c = *next;
            Entry e = std::move(c->waiting.front());
            c->waiting.pop_front();
            ++c->running;
            ++busy;
            turns.erase(next);
            if (!c->waiting.empty())
                turns.push_back(c);
            if (e.job) {
                handed.emplace_back(c, std::move(e.job));
                cv.notify_one();
            } else {
                here.emplace_back(c, std::move(e.started));
            }
        }
    }

    // Under the lock: c's search has ended; its slot goes to the next.
    void end(Client *c, Starts &here)
    {
        --c->running;
        --busy;
        if (c->running == 0 && c->waiting.empty()) {
            const std::string name = std::move(c->name);
            clients.erase(name);
        }
        dispatch(here);
        if (stopping)
            cv.notify_all();
    }

    void finished(Client *c)
    {
        Starts here;
        {
            std::lock_guard lk(mu);
            end(c, here);
        }
        start_all(std::move(here));
    }

    // A search that ends while it starts (one that fails at once) starts
    // the next one from this loop, not from deeper in the stack.
    void start_all(Starts here)
    {
        static thread_local Starts *starting = nullptr;
        if (starting) {
            for (auto &s : here)
                starting->push_back(std::move(s));
            return;
        }
        starting = &here;
        for (std::size_t i = 0; i < here.size(); ++i) {
            auto [c, job] = std::move(here[i]);
            job(true, [this, c = c] { finished(c); });
        }
        starting = nullptr;
    }

    void serve()
    {
        std::unique_lock lk(mu);
        for (;;) {
            cv.wait(lk, [&] { return !handed.empty() || (stopping && turns.empty()); });
            if (handed.empty())
                return;
            auto [c, job] = std::move(handed.front());
            handed.pop_front();
            lk.unlock();
            job(true);
            job = nullptr; // whatever it holds goes before the lock is taken again
            Starts here;
            lk.lock();
            end(c, here);
            if (!here.empty()) {
                lk.unlock();
                start_all(std::move(here));
                lk.lock();
            }
        }
    }

    // Queues the search (moved from e), or says no (false, e kept) when the
    // client has its most pending.
    bool enqueue(const std::string &client, Entry &e)
    {
        Starts here;
        {
            std::lock_guard lk(mu);
            auto [it, added] = clients.try_emplace(client);
            Client &c = it->second;
            if (added)
                c.name = client;
            if (c.waiting.size() + c.running >= kMostPendingPerClient)
                return false;
            if (c.waiting.empty())
                turns.push_back(&c);
            c.waiting.push_back(std::move(e));
            dispatch(here);
        }
        start_all(std::move(here));
        return true;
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

SearchGate::SearchGate(std::size_t slots)
    : slots_(slots), share_(share_of(slots)), impl_(std::make_unique<Impl>(slots_, share_))
{
    for (std::size_t i = 0; i < slots_; ++i)
        impl_->threads.emplace_back([this] {
            yield_to_io_threads();
            impl_->serve();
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
    // Searches started before are still on their way: each calls back.
    std::unique_lock lk(impl_->mu);
    impl_->cv.wait(lk, [&] { return impl_->busy == 0; });
}

void SearchGate::run(const std::string &client, Job job)
{
    Impl::Entry e{std::move(job), {}};
    if (!impl_->enqueue(client, e))
        e.job(false);
}

void SearchGate::start(const std::string &client, Started job)
{
    Impl::Entry e{{}, std::move(job)};
    if (!impl_->enqueue(client, e))
        e.started(false, {});
}

} // namespace parvellan
