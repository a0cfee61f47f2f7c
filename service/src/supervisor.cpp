/*
 * Reports start and stop to systemd and keeps the start timeout extended during a long step. The
 * step runs on the calling thread, while a helper thread repeats the message until a flag guarded
 * by a mutex is set.
 */
#include "service/src/supervisor.h"

#include <systemd/sd-daemon.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "service/src/log.h"

namespace parvellan::supervisor {
namespace {

bool supervised() { return std::getenv("NOTIFY_SOCKET") != nullptr; }

void tell(const std::string &message)
{
    // Keep NOTIFY_SOCKET: the extensions and STOPPING=1 follow READY=1.
    const int r = sd_notify(0, message.c_str());
    if (r < 0)
        log::warning("cannot notify the supervisor: " + std::string(std::strerror(-r)));
}

// Each extension covers twice the time until the next one.
constexpr std::chrono::seconds kExtendEvery{10};

} // namespace

void ready(const std::string &status)
{
    if (supervised())
        tell("READY=1\nSTATUS=" + status);
}

void stopping()
{
    if (supervised())
        tell("STOPPING=1\nSTATUS=stopping");
}

void extend_while(const std::string &status, const std::function<void()> &step)
{
    if (!supervised())
        return step();
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    // Twice 10 s is sent as 20000000 microseconds, so one late message does not let the extension
    // lapse.
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(2 * kExtendEvery).count();
    const std::string message = "EXTEND_TIMEOUT_USEC=" + std::to_string(usec) + "\nSTATUS=" + status;
    tell(message);
    std::thread extender([&] {
        std::unique_lock lk(mu);
        // wait_for gives false when the interval passes with done still unset, which sends another
        // extension; true ends the thread.
        while (!cv.wait_for(lk, kExtendEvery, [&] { return done; }))
            tell(message);
    });
    // The destructor also runs when step throws. Without the join, destroying a running
    // std::thread would terminate the process.
    struct Join
    {
        std::mutex &mu;
        std::condition_variable &cv;
        bool &done;
        std::thread &t;
        ~Join()
        {
            {
                std::lock_guard lk(mu);
                done = true;
            }
            cv.notify_one();
            t.join();
        }
    } join{mu, cv, done, extender};
    step();
}

} // namespace parvellan::supervisor
