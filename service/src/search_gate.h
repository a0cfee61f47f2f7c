// Runs searches on a fixed number of threads of their own. Searches block
// on the store; run on the I/O threads they would stall every connection
// sharing the thread, and run all at once dozens of them on a few cores
// would be preempted mid-query, which is what dominates tail latency under
// load.
//
// Clients (an address, or an IPv6 /64) take turns: a free slot goes to the
// next client in turn that has a search waiting, not to the oldest search,
// so a client with many connections waits behind its own searches rather
// than making everyone else wait. No client holds more than share() slots
// at once, so with two slots or more one is always left for the others,
// and a client with kMostPendingPerClient searches waiting or running has
// further ones refused. The threads run at a lower priority than the
// process's others (the I/O threads).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace parvellan {

class SearchGate
{
public:
    explicit SearchGate(std::size_t slots);
    ~SearchGate(); // finishes every job handed in
    SearchGate(const SearchGate &) = delete;
    SearchGate &operator=(const SearchGate &) = delete;

    static constexpr std::size_t kMostPendingPerClient = 128;

    std::size_t slots() const { return slots_; }
    // Slots one client may hold at once: all but a quarter (at least one)
    // when there are two or more.
    std::size_t share() const { return share_; }
    static std::size_t share_of(std::size_t slots);
    // The fewest slots whose share is `share` or more.
    static std::size_t slots_for_share(std::size_t share);

    // Runs job(true) on a slot when the client's turn comes, or job(false)
    // at once, on the caller's thread, when the client already has its most
    // pending. The job must not throw.
    using Job = std::function<void(bool admitted)>;
    void run(const std::string &client, Job job);

private:
    struct Impl;
    std::size_t slots_, share_;
    std::unique_ptr<Impl> impl_;
};

} // namespace parvellan
