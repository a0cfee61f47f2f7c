// A bound on how long a writer's statement may wait on the server.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <type_traits>

namespace parvellan::pg {

// Writers' statements cut short once they have run for their bound, by a
// cancel request from a thread of its own. A commit that waits for a
// synchronous standby is then released by the server: committed on the
// primary alone, with a warning. Cut before its commit, a statement fails
// and stored nothing. The thread needs no wake-up per statement: with
// nothing due, it sleeps for the bound, so it is awake again before any
// statement armed meanwhile is due.
class WaitBound
{
public:
    explicit WaitBound(std::chrono::milliseconds bound);
    ~WaitBound();
    WaitBound(const WaitBound &) = delete;
    WaitBound &operator=(const WaitBound &) = delete;

    // f(), a statement on c, under the bound; `cut` says whether a cancel
    // was sent meanwhile.
    template<class F>
    std::invoke_result_t<F> run(PGconn *c, bool &cut, const F &f)
    {
        cut = false;
        if (!thread_.joinable())
            return f();
        PGcancel *handle = PQgetCancel(c);
        std::list<Armed>::iterator at;
        {
            std::lock_guard lk(mu_);
            at = armed_.insert(armed_.end(), {handle, std::chrono::steady_clock::now() + bound_, false});
        }
        struct Disarm
        {
            WaitBound &w;
            std::list<Armed>::iterator at;
            bool &cut;
            ~Disarm()
            {
                std::lock_guard lk(w.mu_);
                cut = at->fired;
                if (at->handle)
                    PQfreeCancel(at->handle);
                w.armed_.erase(at);
            }
        } disarm{*this, at, cut};
        return f();
    }

private:
    struct Armed
    {
        PGcancel *handle;
        std::chrono::steady_clock::time_point due;
        bool fired;
    };

    void watch();

    std::chrono::milliseconds bound_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::list<Armed> armed_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace parvellan::pg
