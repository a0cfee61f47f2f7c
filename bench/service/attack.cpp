// Search attacks against a running service on loopback, beside innocent
// clients: prints the innocent clients' latency, what the attacks were
// answered and the service's memory. Asserts nothing; bounded in time.
//   service-bench-attack PORT CODE PID SECONDS ATTACK CONNECTIONS ADDRESSES
// ATTACK is one of
//   none            innocent clients only
//   text:WORDS      this search text, page 1, over and over
//   long:N          a new text of N characters of common words each time
//   pages           the empty search, pages 1, 2, 3, ... in turn
//   classes         no attack: one connection runs each search class read
//                   from stdin (lines "PAGE<TAB>TEXT") for SECONDS, one
//                   request after the other, and prints its cost
// The attack's CONNECTIONS come from ADDRESSES loopback addresses
// (127.0.0.2, ...), the innocent clients from 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Form-encodes a value byte by byte: letters, digits and - . _ ~ stay, a space becomes +, and
// other bytes become %XX. A Chinese character takes three escapes, so "店" (bytes E5 BA 97) goes
// out as "%E5%BA%97", nine bytes for one character.
std::string encode(const std::string &s)
{
    std::string out;
    // The unsigned type is needed: std::isalnum is undefined for negative values, and a negative
    // char would print as more than two hex digits.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+'; // so that a long text of words fits the body limit
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// One keep-alive connection from a given loopback address; reconnects
// after the service closes it.
class Client
{
public:
    Client(int port, std::string from) : port_(port), from_(std::move(from)) {}
    ~Client() { close_fd(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // The body, or nothing when there was no whole answer.
    std::optional<std::string> list(const std::string &code, const std::string &search, long page, int &status)
    {
        const std::string body
            = "SearchText=" + encode(search) + "&CurrentPage=" + std::to_string(page) + "&PassCode=" + encode(code);
        const std::string req = "POST /BlackShopService/GetALLBlackShop_V1.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
        // A kept connection may have been closed by the service since the last answer, which shows
        // only when sending or reading fails. The second round then connects afresh. A failed
        // connect gives up at once, and a caller's timing covers both rounds.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect_fd())
                return std::nullopt;
            if (send_all(req)) {
                auto r = read_answer(status);
                if (r)
                    return r;
            }
            close_fd();
        }
        return std::nullopt;
    }

private:
    bool connect_fd()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0)
            return false;
        int one = 1;
        // Without this, small writes could wait for earlier data to be acknowledged, and that wait
        // would count as the service's latency.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from_.c_str(), &a.sin_addr);
        // The port is still 0 here, so the kernel picks a free source port; only the address is
        // fixed. The same struct is then refilled with the destination.
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return close_fd(), false;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return close_fd(), false;
        // Bytes left from the previous connection would be read as the start of the next answer.
        buf_.clear();
        return true;
    }
    // Can be called repeatedly: -1 marks a closed descriptor, so the destructor and list() need
    // not know whether read_answer() has closed it already.
    void close_fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool send_all(const std::string &s)
    {
        for (std::size_t at = 0; at < s.size();) {
            // send() may take only part of the data, so the loop goes on from at. MSG_NOSIGNAL
            // turns a write to a closed connection into an error return; otherwise SIGPIPE would
            // end the whole program.
            const ssize_t n = ::send(fd_, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool fill()
    {
        char tmp[65536];
        const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0)
            return false;
        buf_.append(tmp, static_cast<std::size_t>(n));
        return true;
    }
    // Collects one answer in buf_: first up to the blank line that ends the headers, then
    // Content-Length bytes more. With end at 100 and a length of 5 it waits for 109 bytes and
    // takes the body from position 104. Nothing is returned if the connection ends sooner.
    std::optional<std::string> read_answer(int &status)
    {
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return std::nullopt;
        const std::string head = buf_.substr(0, end);
        // The status code follows the nine characters of "HTTP/1.1 ".
        status = std::atoi(head.c_str() + 9);
        std::size_t length = 0;
        // Each pass stands on the line end before a header: 2 skips it and 15 more the name, hence
        // 17; strtoul passes over the space. The name is compared without regard to case, and a
        // missing header leaves the length 0 and the body empty.
        for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos; at += 2)
            if (strncasecmp(head.c_str() + at + 2, "content-length:", 15) == 0)
                length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        while (buf_.size() < end + 4 + length)
            if (!fill())
                return std::nullopt;
        std::string body = buf_.substr(end + 4, length);
        // Takes away just this answer; anything after it stays for the next call.
        buf_.erase(0, end + 4 + length);
        if (status != 200)
            close_fd(); // the service closes after any other answer
        return body;
    }

    int port_;
    std::string from_;
    int fd_ = -1;
    std::string buf_;
};

// Reads one figure of /proc/PID/status, where field includes the colon, as in "VmRSS:". std::atol
// skips the blanks and stops before " kB". The -1 for a process that is gone or a missing field
// never raises the maxima in main(), which start at 0.
long status_kb(int pid, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// common_words() picks with % 16, so the count here and that number must change together.
const char *const kWords[] = {"shop", "noodle", "rude",  "price", "owner", "store",   "market", "cheap",
                              "late", "refund", "never", "again", "bad",   "service", "tea",    "rice"};

// Gives exactly chars bytes by overshooting and cutting, often in mid-word: for 10, "noodle " and
// "shop " make 12 and leave "noodle sho". The words are ASCII, so the cut can't split a character.
std::string common_words(std::size_t chars, std::mt19937 &rng)
{
    std::string s;
    while (s.size() < chars)
        s += std::string(kWords[rng() % 16]) + " ";
    s.resize(chars);
    return s;
}

// What one search costs a single connection, class by class, and how the
// dearest compares with the median class.
int classes(int port, const std::string &code, std::chrono::duration<double> each)
{
    Client c(port, "127.0.0.1");
    std::string line;
    std::vector<double> means;
    std::vector<std::pair<double, std::string>> worst;
    while (std::getline(std::cin, line)) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos)
            continue;
        const long page = std::atol(line.c_str());
        const std::string text = line.substr(tab + 1);
        std::vector<double> ms;
        std::string kind;
        long timeouts = 0;
        double timeout_ms = 0;
        for (int i = 0; i < 5; ++i) { // warm: remembered figures, the OS page cache
            int status = 0;
            c.list(code, text, page, status);
        }
        // The time is per class, so the run lasts about SECONDS times the number of classes read.
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(each);
        // A slow class runs past its time until it has 20 good answers or 100 failures. At 1 s per
        // class and 200 ms a search, about 5 answers are in at the deadline and the loop goes on
        // for some 3 s more.
        while (Clock::now() < until || (ms.size() < 20 && timeouts < 100)) {
            int status = 0;
            const auto t0 = Clock::now();
            auto body = c.list(code, text, page, status);
            const double t = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // Overwritten each round, so the printed kind is that of the last answer.
            kind = !body                                   ? "no answer"
                : status != 200                            ? "HTTP " + std::to_string(status)
                : *body == "TIMEOUT" || *body == "No rows" ? *body
                                                           : "rows";
            // timeouts counts every failure, HTTP errors and missing answers too; their time is
            // kept apart so that it can't shift the mean or the percentile.
            if (!body || status != 200 || *body == "TIMEOUT") { // only answers that succeeded count
                ++timeouts;
                timeout_ms += t;
                continue;
            }
            ms.push_back(t);
        }
        std::sort(ms.begin(), ms.end());
        // With no good answer the loop above ends only after 100 failures, so the division below
        // never meets a zero.
        if (ms.empty()) {
            std::string label = text.substr(0, 40);
            label += '"';
            std::printf("  \"%-44s %-8s (none answered: %ld in %.3f ms each)\n", label.c_str(), kind.c_str(), timeouts,
                        timeout_ms / static_cast<double>(timeouts));
            continue;
        }
        double sum = 0;
        for (double t : ms)
            sum += t;
        const double mean = sum / static_cast<double>(ms.size());
        means.push_back(mean);
        std::string label = text.substr(0, 40);
        if (text.size() > 40)
            label += "...";
        if (page > 1)
            label += "\" page " + std::to_string(page);
        else
            label += '"';
        worst.emplace_back(mean, label);
        // The p99 index is an integer division: 200 samples give index 198, and 20 give 19, the
        // largest.
        std::printf("  \"%-44s %-8s mean %7.3f ms  p99 %7.3f ms  (%zu", label.c_str(), kind.c_str(), mean,
                    ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.size());
        if (timeouts)
            std::printf(", %ld not answered", timeouts);
        std::printf(")\n");
    }
    if (means.empty())
        return 0;
    std::sort(means.begin(), means.end());
    std::sort(worst.begin(), worst.end());
    const double median = means[means.size() / 2];
    std::printf("  median class %.3f ms; dearest \"%s %.3f ms = %.1fx the median\n", median,
                worst.back().second.c_str(), worst.back().first, worst.back().first / median);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s PORT CODE PID SECONDS ATTACK CONNECTIONS ADDRESSES\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string code = argv[2];
    const int pid = std::atoi(argv[3]);
    const auto run_for = std::chrono::duration<double>(std::atof(argv[4]));
    const std::string attack = argv[5];
    const int connections = attack == "none" ? 0 : std::atoi(argv[6]);
    // At least 1, since the attack threads take a remainder by it.
    const int addresses = std::max(1, std::atoi(argv[7]));
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(run_for);
    if (attack == "classes")
        return classes(port, code, run_for);

    std::atomic<bool> stop{false};
    // Guards the innocent figures and attack_answers. Threads tally in their own variables and
    // merge once at their end, so no lock disturbs the timings.
    std::mutex mu;
    std::vector<double> innocent_ms;
    long innocent_failed = 0, innocent_timeout = 0;
    std::map<std::string, long> attack_answers;

    std::vector<std::thread> threads;
    // Innocent clients: one connection each, one request after the other,
    // the kinds of search the app sends.
    const std::vector<std::string> innocent = {"店", "rude price", "shop", "黑店", "老闆態"};
    // t is captured by value because the loop changes it while threads run. What is captured by
    // reference outlives them, as main() joins all threads before it returns.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            Client c(port, "127.0.0.1");
            std::vector<double> mine;
            long failed = 0, timeouts = 0;
            for (std::size_t i = static_cast<std::size_t>(t); !stop; ++i) {
                int status = 0;
                const auto t0 = Clock::now();
                auto body = c.list(code, innocent[i % innocent.size()], 1, status);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (!body || status != 200)
                    ++failed;
                else if (*body == "TIMEOUT")
                    ++timeouts;
                else
                    mine.push_back(ms); // only answers that succeeded count
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::lock_guard lk(mu);
            innocent_ms.insert(innocent_ms.end(), mine.begin(), mine.end());
            innocent_failed += failed;
            innocent_timeout += timeouts;
        });
    // Shared by the attack connections, so each page number is handed to one of them and not to
    // all.
    std::atomic<long> next_page{1};
    for (int t = 0; t < connections; ++t)
        threads.emplace_back([&, t] {
            Client c(port, "127.0.0." + std::to_string(2 + t % addresses));
            // A fixed seed per connection gives different texts across connections and the same
            // texts in the next run.
            std::mt19937 rng(static_cast<unsigned>(t + 1));
            std::map<std::string, long> mine;
            while (!stop) {
                std::string search;
                long page = 1;
                if (attack.rfind("text:", 0) == 0)
                    search = attack.substr(5);
                else if (attack.rfind("long:", 0) == 0)
                    search = common_words(std::stoul(attack.substr(5)), rng);
                else if (attack == "pages")
                    page = next_page++;
                int status = 0;
                auto body = c.list(code, search, page, status);
                const std::string kind = !body                 ? "no answer"
                    : status != 200                            ? "HTTP " + std::to_string(status)
                    : *body == "TIMEOUT" || *body == "No rows" ? *body
                                                               : "rows";
                ++mine[kind];
                // A refused connection fails at once, so without the pause this thread would spin
                // and take processor time from the innocent clients.
                if (!body)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::lock_guard lk(mu);
            for (auto &[k, n] : mine)
                attack_answers[k] += n;
        });

    // Resident memory counts the store's mapped file pages once per reader
    // connection that touched them; the anonymous part is what the service
    // allocated.
    long rss_max = 0, anon_max = 0;
    // This loop is also the run's clock. It samples every 50 ms, so a shorter peak can pass
    // unseen.
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rss_max = std::max(rss_max, status_kb(pid, "VmRSS:"));
        anon_max = std::max(anon_max, status_kb(pid, "RssAnon:"));
    }
    // Threads test stop between requests, so join waits for each request in flight; after it the
    // shared figures need no lock.
    stop = true;
    for (auto &t : threads)
        t.join();

    std::sort(innocent_ms.begin(), innocent_ms.end());
    auto pct = [&](double p) {
        if (innocent_ms.empty())
            return 0.0;
        return innocent_ms[std::min(innocent_ms.size() - 1,
                                    static_cast<std::size_t>(p * static_cast<double>(innocent_ms.size())))];
    };
    std::printf("innocent: %zu answered, p50 %.2f ms, p99 %.2f ms, max %.2f ms, %ld TIMEOUT, %ld failed;",
                innocent_ms.size(), pct(0.5), pct(0.99), innocent_ms.empty() ? 0.0 : innocent_ms.back(),
                innocent_timeout, innocent_failed);
    std::printf(" attack:");
    if (attack_answers.empty())
        std::printf(" -");
    for (auto &[k, n] : attack_answers)
        std::printf(" %ld %s", n, k.c_str());
    std::printf("; service memory: anonymous max %.1f MB, RSS max %.1f MB\n", static_cast<double>(anon_max) / 1024.0,
                static_cast<double>(rss_max) / 1024.0);
    return 0;
}
