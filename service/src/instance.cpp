#include "service/src/instance.h"

#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#include "service/src/insert_queue.h"
#include "service/src/log.h"
#include "service/src/server.h"
#include "service/src/supervisor.h"

namespace parvellan {

StoreOptions store_options(const Settings &s)
{
    StoreOptions o;
    // Searches run on the gate's threads and the page cache asks for the
    // store's version on the I/O threads: with one connection each, neither
    // ever waits for one.
    o.read_connections = static_cast<int>(s.read_connections ? static_cast<std::size_t>(s.read_connections)
                                                             : io_threads(s) + search_threads(s));
    o.write_connections = static_cast<int>(s.write_connections ? s.write_connections : kPostgresWriteConnections);
    o.busy_timeout = std::chrono::milliseconds(s.busy_timeout_ms);
    o.read_database = s.read_database;
    o.standby_wait = std::chrono::milliseconds(s.standby_wait_ms);
    return o;
}

namespace {

// Every connection holds a descriptor, and --max-connections is meant to be
// the limit that applies, not the soft default of 1024.
void raise_descriptor_limit(std::int64_t max_connections)
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
    // The store's connections, the log and the listening socket take a few more.
    constexpr std::int64_t kOwnDescriptors = 256;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY
        && static_cast<std::int64_t>(r.rlim_cur) < max_connections + kOwnDescriptors)
        log::warning("the open-file limit (" + std::to_string(r.rlim_cur) + ") is below --max-connections plus "
                     + std::to_string(kOwnDescriptors)
                     + ": connections past it fail; raise it (LimitNOFILE= under systemd) or lower --max-connections");
}

// A service's life, in the order it runs. The port answers before the
// store is open, which may take minutes (a migration, an index rebuild):
// /healthz says alive, /readyz not yet, and the register's endpoints 503,
// so that a balancer waits for this instance instead of finding its port
// shut. The store opens on a thread of its own while the main thread's
// loop waits for a stop signal or for the server's end.
class Instance
{
public:
    Instance(const Settings &s, std::string code) : s_(s), service_(s, std::move(code)) {}

    int run()
    {
        start_serving();
        signals_.async_wait([this](const boost::system::error_code &ec, int sig) {
            if (ec)
                return; // the server ended first
            log::notice("signal " + std::to_string(sig) + ": stopping");
            stop();
        });
        std::thread starter([this] { open_the_store(); });
        control_.run();
        // A stop while the store still opens waits here for the open to give up.
        starter.join();
        server_thread_.join();
        if (queue_)
            queue_->stop();
        store_.reset();
        if (refused_)
            std::rethrow_exception(refused_);
        log::notice("stopped");
        return 0;
    }

private:
    // Opening the store may rebuild its search indexes once, minutes on a
    // large store: a stop meanwhile has the store give that up (the next
    // start redoes it) rather than wait for it. A few steps of the rebuild
    // cannot be interrupted (the index's final merge runs inside SQLite for
    // about a second per 200,000 entries): past kGiveUpWithin, the process
    // ends as a crash would, which the open's one uncommitted transaction
    // survives alike.
    static constexpr std::chrono::milliseconds kGiveUpWithin{800};

    void start_serving()
    {
        port_ = service_.http().bind();
        where_ = (s_.listen.find(':') != std::string::npos ? "[" + s_.listen + "]" : s_.listen) + ":"
            + std::to_string(port_);
        log::notice("probes answering on " + where_ + "; opening the store");
        server_thread_ = std::thread([this] {
            service_.http().serve();
            boost::asio::post(control_, [this] { signals_.cancel(); });
        });
    }

    // On the starter thread.
    void open_the_store()
    {
        // However the open ends, a give-up timer still pending goes. Should
        // even that fail, the timer finds the open over and does nothing.
        struct Opened
        {
            Instance &i;
            ~Opened()
            {
                i.opening_ = false;
                try {
                    boost::asio::post(i.control_, [&t = i.give_up_] { t.cancel(); });
                } catch (...) {}
            }
        } opened_or_not{*this};
        StoreOptions options = store_options(s_);
        options.stop = &stop_opening_;
        try {
            auto opened
                = supervisor::while_starting("opening the store", [&] { return open_store(s_.database, options); });
            Limits limits{s_.min_interval * 1000, s_.daily_limit};
            queue_ = std::make_unique<InsertQueue>(*opened, limits, static_cast<std::size_t>(s_.max_batch));
            store_ = std::move(opened);
            service_.attach(*store_, *queue_);
            if (stopping_)
                return;
            // Printed once the register answers: whoever waits for this line may
            // send requests at once.
            std::printf("listening on %s\n", where_.c_str());
            std::fflush(stdout);
            supervisor::ready("listening on port " + std::to_string(port_));
        } catch (const StoreInterrupted &e) {
            log::notice(e.what()); // a stop came first
        } catch (...) {
            refused_ = std::current_exception();
            service_.refuse();
            boost::asio::post(control_, [this] { stop(); });
        }
    }

    // On the main thread's loop.
    void stop()
    {
        if (stopping_.exchange(true))
            return;
        supervisor::stopping();
        service_.stopping();
        service_.http().stop();
        stop_opening_ = true;
        if (!opening_)
            return;
        give_up_.expires_after(kGiveUpWithin);
        give_up_.async_wait([this](const boost::system::error_code &ec) {
            if (ec || !opening_)
                return;
            log::notice("stopping in the middle of opening the store; the next start redoes what it left");
            std::_Exit(0);
        });
    }

    const Settings &s_;
    // A stop signal wakes the main thread's own event loop, whichever thread
    // the kernel hands it to, at any moment from here on.
    boost::asio::io_context control_;
    boost::asio::signal_set signals_{control_, SIGTERM, SIGINT};
    boost::asio::steady_timer give_up_{control_};
    // Store and queue outlive the service that refers to them.
    std::unique_ptr<Store> store_;
    std::unique_ptr<InsertQueue> queue_;
    Service service_;
    int port_ = 0;
    std::string where_;
    std::thread server_thread_;
    std::atomic<bool> opening_{true}, stop_opening_{false}, stopping_{false};
    std::exception_ptr refused_;
};

} // namespace

int serve(const std::vector<std::string> &args)
{
    auto parsed = parse_args(args, false);
    if (parsed.help) {
        std::cout << usage();
        return 0;
    }
    const Settings &s = parsed.settings;
    if (s.database.empty())
        throw std::invalid_argument("--database is required (see --help)");
    const std::string code = load_access_code(s);
    signal(SIGPIPE, SIG_IGN);
    raise_descriptor_limit(s.max_connections);
    Instance instance(s, code);
    return instance.run();
}

} // namespace parvellan
