#include "service/src/pg_wait_bound.h"

namespace parvellan::pg {

WaitBound::WaitBound(std::chrono::milliseconds bound) : bound_(bound)
{
    if (bound_.count() > 0)
        thread_ = std::thread([this] { watch(); });
}
WaitBound::~WaitBound()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void WaitBound::watch()
{
    std::unique_lock lk(mu_);
    while (!stopping_) {
        Armed *next = nullptr;
        for (Armed &a : armed_)
            if (!a.fired && a.handle && (!next || a.due < next->due))
                next = &a;
        if (!next) {
            cv_.wait_for(lk, bound_);
        } else if (std::chrono::steady_clock::now() < next->due) {
            cv_.wait_until(lk, next->due);
        } else {
            // Under the lock: once the statement's end has taken it, no
            // cancel of this one can reach the next.
            char why[256];
            PQcancel(next->handle, why, sizeof why);
            next->fired = true;
        }
    }
}

} // namespace parvellan::pg
