// The access code every request carries in its body, and how a wrong one
// is answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "service/src/endpoint.h"
#include "service/src/form.h"

namespace parvellan {

class AccessCheck
{
public:
    using Clock = std::chrono::steady_clock;

    // Each address (IPv4, or the /64 of IPv6, as for the rate limits) may
    // be wrong kBurst times at once, then once every kInterval; a wrong try
    // past that is answered when its turn comes, but never more than
    // kMaxDelay late. Guessing from one address is then bounded by its
    // connections over kMaxDelay, not by how fast the service answers.
    static constexpr int kBurst = 10;
    static constexpr std::chrono::milliseconds kInterval{1000};
    static constexpr std::chrono::milliseconds kMaxDelay{3000};
    // Addresses remembered at once; when every one of them is being slowed,
    // a new address waits the longest.
    static constexpr std::size_t kTracked = 65536;

    explicit AccessCheck(std::string code);
    ~AccessCheck(); // answers at once whatever still waits
    AccessCheck(const AccessCheck &) = delete;
    AccessCheck &operator=(const AccessCheck &) = delete;

    // Exact, and in constant time so the answer's timing tells nothing. The
    // code is always checked first: a right one is served at once, however
    // many wrong ones its address sent.
    bool carried_by(const Form &form) const;

    // The refusal of a wrong or missing code from `client`: at once, or
    // handed back later as above.
    Handled refuse(const std::string &client, Answer refusal);

private:
    Clock::duration delay_for(const std::string &client, Clock::time_point now);
    void release_loop();

    const std::string code_;
    std::mutex mu_;
    // When the address's next wrong try would be on schedule (a cell rate:
    // kBurst tries may run ahead of it).
    std::unordered_map<std::string, Clock::time_point> due_;
    Clock::time_point swept_{};
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::pair<Done, Answer>> waiting_;
    bool stopping_ = false;
    std::thread releaser_;
};

} // namespace parvellan
