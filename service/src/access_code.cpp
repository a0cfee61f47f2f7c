#include "service/src/access_code.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "service/src/text.h"
#include "wire/protocol.h"

namespace parvellan {

AccessCheck::AccessCheck(std::string code) : code_(std::move(code)), releaser_([this] { release_loop(); }) {}

AccessCheck::~AccessCheck()
{
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    wake_.notify_one();
    releaser_.join();
}

bool AccessCheck::carried_by(const Form &form) const
{
    const std::string *given = form.get(wire::kPassCode);
    return given && text::constant_time_equal(*given, code_);
}

AccessCheck::Clock::duration AccessCheck::delay_for(const std::string &client, Clock::time_point now)
{
    const std::string key = text::rate_key(client);
    std::lock_guard lk(mu_);
    auto it = due_.find(key);
    if (it == due_.end()) {
        // Addresses back on schedule are forgotten only when room is needed,
        // and looked for at most once a second.
        if (due_.size() >= kTracked && now - swept_ >= std::chrono::seconds(1)) {
            swept_ = now;
            std::erase_if(due_, [&](const auto &e) { return e.second <= now; });
        }
        if (due_.size() >= kTracked)
            return kMaxDelay;
        it = due_.emplace(key, now).first;
    }
    Clock::time_point &due = it->second;
    // However long a flood, its address is back to the burst soon after it
    // ends.
    due = std::min(std::max(due, now) + kInterval, now + kBurst * kInterval + kMaxDelay);
    // The first kBurst tries of a quiet address are ahead of schedule by
    // less than the burst allows.
    const Clock::duration late = due - now - kBurst * kInterval;
    return std::clamp<Clock::duration>(late, Clock::duration::zero(), kMaxDelay);
}

Handled AccessCheck::refuse(const std::string &client, Answer refusal)
{
    const auto now = Clock::now();
    const auto delay = delay_for(client, now);
    if (delay <= Clock::duration::zero())
        return {std::move(refusal), {}};
    return {std::nullopt, [this, at = now + delay, refusal = std::move(refusal)](Done done) mutable {
                {
                    std::lock_guard lk(mu_);
                    if (!stopping_) {
                        waiting_.emplace(at, std::pair{std::move(done), std::move(refusal)});
                        wake_.notify_one();
                        return;
                    }
                }
                done(std::move(refusal));
            }};
}

void AccessCheck::release_loop()
{
    std::unique_lock lk(mu_);
    for (;;) {
        if (waiting_.empty()) {
            if (stopping_)
                return;
            wake_.wait(lk);
            continue;
        }
        const auto first = waiting_.begin()->first;
        if (!stopping_ && Clock::now() < first) {
            wake_.wait_until(lk, first);
            continue;
        }
        // Answered outside the lock: Done hands the answer to the connection.
        std::vector<std::pair<Done, Answer>> due;
        const auto now = Clock::now();
        while (!waiting_.empty() && (stopping_ || waiting_.begin()->first <= now)) {
            due.push_back(std::move(waiting_.begin()->second));
            waiting_.erase(waiting_.begin());
        }
        lk.unlock();
        for (auto &[done, a] : due)
            done(std::move(a));
        lk.lock();
    }
}

} // namespace parvellan
