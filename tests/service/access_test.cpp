// Wrong access codes: slowed per address, while a right code from the same
// address, and any code from another, is answered at once.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/service/harness.h"

using namespace harness;

namespace {

using Clock = std::chrono::steady_clock;

// How late the service answers a wrong code at most, and how late exactly
// once an address has sent many at once.
constexpr std::chrono::seconds kLongestHold{3};

const std::string kEvent = "A description long enough to pass";

Reply list_as(const Service &svc, const std::string &client, const std::string &code)
{
    return svc.post(base() + "/GetALLBlackShop_V1.php", {{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", code}},
                    client);
}

void wrong_codes_slowed()
{
    // Behind a trusted proxy each X-Forwarded-For address is a client of its own.
    Service svc(env().new_database(), {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit", "0"});
    const std::string attacker = "198.51.100.7", neighbour = "198.51.100.8";

    // A burst is answered as before, on both endpoints.
    for (int i = 0; i < 5; ++i)
        CHECK_EQ(list_as(svc, attacker, "wrong").status, 403);
    for (int i = 0; i < 5; ++i)
        CHECK_EQ(svc.insert("SHOP", "ID", kEvent, "2021", attacker, "wrong").body, "FAIL1");

    // Past it, wrong tries wait their turn, one a second, but at most three
    // seconds: thirty sent at once are held back.
    constexpr int kTries = 30;
    std::vector<std::unique_ptr<Raw>> tries;
    const auto sent = Clock::now();
    for (int i = 0; i < kTries; ++i) {
        const std::string body = form_encode({{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", "wrong"}});
        tries.push_back(std::make_unique<Raw>(svc.port()));
        std::string request = "POST " + base();
        request += "/GetALLBlackShop_V1.php HTTP/1.1\r\nHost: register\r\nX-Forwarded-For: ";
        request += attacker;
        request += "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
        request += std::to_string(body.size());
        request += "\r\n\r\n";
        request += body;
        CHECK(tries.back()->send(request));
    }
    // Meanwhile a right code from the attacker's own address, and a wrong
    // one from its neighbour, are served at once: their answers come before
    // most of the thirty's (all but the first two are held the whole three
    // seconds), which a reader takes in the order they come.
    std::mutex mu;
    std::vector<char> arrivals; // 's' a served answer, 'w' a wrong try's
    int refused = 0;            // the reader's alone until it ends
    std::thread reader([&] {
        std::vector<Raw *> left;
        for (auto &t : tries)
            left.push_back(t.get());
        while (!left.empty()) {
            std::vector<pollfd> polled;
            for (Raw *t : left)
                polled.push_back({t->fd(), POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 10000) <= 0)
                break;
            for (std::size_t i = polled.size(); i-- > 0;) {
                if (polled[i].revents == 0)
                    continue;
                {
                    std::lock_guard lk(mu);
                    arrivals.push_back('w');
                }
                auto replies = parse_replies(left[i]->read_until_close(std::chrono::milliseconds(10000)));
                refused += replies.size() == 1 && replies[0].status == 403;
                left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    });
    const auto served = [&] {
        std::lock_guard lk(mu);
        arrivals.push_back('s');
    };
    CHECK_EQ(list_as(svc, attacker, kCode).body, "No rows");
    served();
    CHECK_EQ(svc.insert("RIGHT shop", "ID", kEvent, "2021", attacker).body, "OK");
    served();
    CHECK_EQ(list_as(svc, neighbour, "wrong").status, 403);
    served();
    reader.join();
    CHECK_EQ(refused, kTries);
    CHECK_EQ(arrivals.size(), static_cast<std::size_t>(kTries) + 3);
    const auto last_served = std::find(arrivals.rbegin(), arrivals.rend(), 's');
    CHECK(std::count(last_served, arrivals.rend(), 'w') < kTries / 2);
    // A lower bound only: the service holds those answers back on purpose.
    CHECK(Clock::now() - sent >= kLongestHold);
    CHECK_EQ(parse_list(svc.list("", 1).body).size(), 1u); // no wrong try stored anything
}

// A stop does not wait for the tries being held back longer than they are held.
void stop_while_slowed()
{
    auto svc
        = std::make_unique<Service>(env().new_database(), std::vector<std::string>{"--trusted-proxy", "127.0.0.1"});
    std::vector<std::thread> tries;
    int answered = 0;
    std::mutex mu;
    std::condition_variable more;
    for (int i = 0; i < 20; ++i)
        tries.emplace_back([&] {
            list_as(*svc, "203.0.113.5", "wrong");
            std::lock_guard lk(mu);
            ++answered;
            more.notify_all();
        });
    {
        std::unique_lock lk(mu);
        more.wait(lk, [&] { return answered >= 10; });
    }
    svc->kill(SIGTERM);
    CHECK_EQ(svc->wait(), 0);
    for (auto &t : tries)
        t.join();
    CHECK_EQ(answered, 20);
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {{"wrong codes slowed", wrong_codes_slowed}, {"stop while slowed", stop_while_slowed}});
}
