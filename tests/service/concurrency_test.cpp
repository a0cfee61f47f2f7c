// Races and crashes: the checks hold under concurrent requests and across
// service instances sharing one store, and an answered "OK" survives kill -9.
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "tests/service/harness.h"

using namespace harness;

namespace {

const std::string kEvent = "A description long enough to pass";

std::vector<std::string> flags(int min_interval, int daily)
{
    return {"--trusted-proxy", "127.0.0.1",          "--min-interval", std::to_string(min_interval),
            "--daily-limit",   std::to_string(daily)};
}

// Fires all requests at once from their own threads; returns the bodies.
std::vector<std::string> burst(int n, const std::function<Reply(int)> &send)
{
    std::vector<std::string> bodies(static_cast<std::size_t>(n));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            bodies[static_cast<std::size_t>(i)] = send(i).body;
        });
    while (ready < n)
        std::this_thread::yield();
    go = true;
    for (auto &t : threads)
        t.join();
    return bodies;
}

std::size_t count(const std::vector<std::string> &v, const std::string &s)
{
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), s));
}

void races()
{
    const int n = 24;
    struct Case
    {
        const char *what;
        int min_interval, daily;
        bool same_address, same_report;
        std::string winner, loser;
        std::size_t winners;
    };
    const std::vector<Case> cases = {
        {"one address, interval", 30, 0, true, false, "OK", "666", 1},
        {"one address, daily limit", 0, 5, true, false, "OK", "CREATED", 5},
        {"one report, many addresses", 0, 0, false, true, "OK", "DUPLICATE", 1},
    };
    for (const auto &c : cases) {
        std::cout << "   " << c.what << std::endl;
        const std::string db = env().new_database();
        // Two instances on one store: the checks must hold across processes.
        Service a(db, flags(c.min_interval, c.daily)), b(db, flags(c.min_interval, c.daily));
        auto bodies = burst(n, [&](int i) {
            const Service &svc = i % 2 ? a : b;
            const std::string address = c.same_address ? "198.51.100.1" : "198.51.100." + std::to_string(i + 2);
            // Identical after trimming and upper-casing, as the client would send it or not.
            const std::string name
                = c.same_report ? (i % 3 ? "RACE SHOP" : " race shop ") : "RACE " + std::to_string(i);
            return svc.insert(name, "RACE-ID", kEvent, "2021", address);
        });
        CHECK_EQ(count(bodies, c.winner), c.winners);
        CHECK_EQ(count(bodies, c.loser), static_cast<std::size_t>(n) - c.winners);
        CHECK_EQ(parse_list(a.list("race", 1).body).size(), c.winners);
    }
}

void kill_during_inserts()
{
    const std::string db = env().new_database();
    std::set<std::string> acknowledged;
    std::mutex mu;
    {
        Service svc(db, {"--min-interval", "0", "--daily-limit", "0", "--page-size", "1000"});
        std::atomic<bool> stop{false};
        int answered = 0;
        std::condition_variable more;
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; !stop; ++i) {
                    const std::string name = "DURABLE " + std::to_string(t) + "-" + std::to_string(i);
                    auto r = svc.insert(name, "ID", kEvent);
                    if (r.status == 0)
                        return; // the service is gone
                    std::lock_guard lk(mu);
                    if (r.body == "OK")
                        acknowledged.insert(name);
                    ++answered;
                    more.notify_all();
                }
            });
        // Let a good number of inserts through, then pull the plug mid-burst.
        {
            std::unique_lock lk(mu);
            more.wait(lk, [&] { return answered >= 300; });
        }
        svc.kill(SIGKILL);
        CHECK_EQ(svc.wait(), 128 + SIGKILL);
        stop = true;
        for (auto &w : writers)
            w.join();
    }
    CHECK(acknowledged.size() >= 300);
    // The relisting checks what was stored, not how fast a loaded machine searches.
    Service again(db,
                  {"--min-interval", "0", "--daily-limit", "0", "--page-size", "1000", "--list-timeout-ms", "60000"});
    std::set<std::string> stored;
    for (int page = 1;; ++page) {
        auto r = again.list("durable", page);
        if (r.body == "No rows")
            break;
        for (auto &rec : parse_list(r.body))
            stored.insert(rec.at("TyrantName:"));
    }
    std::size_t missing = 0;
    for (auto &name : acknowledged)
        missing += stored.count(name) ? 0 : 1;
    CHECK_EQ(missing, 0u);
    // Still a working store after the crash.
    CHECK_EQ(again.insert("AFTER CRASH", "ID", kEvent).body, "OK");
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {{"races", races}, {"kill -9 during inserts", kill_during_inserts}});
}
