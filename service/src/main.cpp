#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "insert_queue.h"
#include "server.h"
#include "settings.h"
#include "store.h"
#include "supervisor.h"
#include "text.h"
#include "log.h"

using namespace parvellan;

namespace {

StoreOptions store_options(const Settings& s) {
  StoreOptions o;
  // Searches run on the gate's threads and the page cache asks for the
  // store's version on the I/O threads: with one connection each, neither
  // ever waits for one.
  o.read_connections = static_cast<int>(s.read_connections ? static_cast<std::size_t>(s.read_connections)
                                                           : io_threads(s) + search_threads(s));
  o.busy_timeout = std::chrono::milliseconds(s.busy_timeout_ms);
  o.read_database = s.read_database;
  return o;
}

std::int64_t parse_id(const std::string& s) {
  std::size_t used = 0;
  long long n = -1;
  try {
    n = std::stoll(s, &used);
  } catch (const std::exception&) {
  }
  if (used != s.size() || n < 1) throw std::invalid_argument("not an entry number: \"" + s + "\"");
  return n;
}

int moderate(const std::vector<std::string>& args) {
  auto parsed = parse_args(args, true);
  if (parsed.help) {
    std::cout << usage();
    return 0;
  }
  auto& rest = parsed.rest;
  if (parsed.settings.database.empty()) throw std::invalid_argument("moderate needs --database");
  if (rest.empty()) throw std::invalid_argument("moderate needs list, hide ID, restore ID or delete ID");
  auto store = open_store(parsed.settings.database, store_options(parsed.settings));
  const std::string& cmd = rest[0];
  if (cmd == "list") {
    std::int64_t limit = 50;
    if (rest.size() > 2) throw std::invalid_argument("list takes one of N or \"all\"");
    if (rest.size() == 2) limit = rest[1] == "all" ? INT64_MAX : parse_id(rest[1]);
    for (const auto& e : store->all_entries(limit, 0)) {
      // Stored values may hold tabs and line ends; escaped, one report
      // stays one line and its fields stay in their columns.
      std::cout << e.id << '\t' << (e.status == Status::Hidden ? "hidden" : "listed") << '\t'
                << text::iso8601_utc(e.created_ms) << '\t' << e.address << '\t' << e.year << '\t'
                << text::escape_listing_field(e.name) << '\t' << text::escape_listing_field(e.ident)
                << '\t' << text::escape_listing_field(e.event) << '\n';
    }
    return 0;
  }
  if ((cmd == "hide" || cmd == "restore" || cmd == "delete") && rest.size() == 2) {
    const std::int64_t id = parse_id(rest[1]);
    const bool found = cmd == "delete" ? store->remove(id)
                                       : store->set_status(id, cmd == "hide" ? Status::Hidden : Status::Listed);
    if (!found) {
      std::cerr << "no entry " << id << '\n';
      return 1;
    }
    std::cout << cmd << ' ' << id << ": done\n";
    return 0;
  }
  throw std::invalid_argument("moderate needs list, hide ID, restore ID or delete ID");
}

// Every connection holds a descriptor, and --max-connections is meant to be
// the limit that applies, not the soft default of 1024.
void raise_descriptor_limit(std::int64_t max_connections) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  // The store's connections, the log and the listening socket take a few more.
  constexpr std::int64_t kOwnDescriptors = 256;
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY &&
      static_cast<std::int64_t>(r.rlim_cur) < max_connections + kOwnDescriptors)
    log::warning("the open-file limit (" + std::to_string(r.rlim_cur) + ") is below --max-connections plus " +
                 std::to_string(kOwnDescriptors) +
                 ": connections past it fail; raise it (LimitNOFILE= under systemd) or lower --max-connections");
}

// Opening the store may rebuild its search indexes once, minutes on a
// large store: a stop signal meanwhile has the store give that up (the
// next start redoes it) rather than wait for it.
//
// A few steps of the rebuild cannot be interrupted (the index's final
// merge runs inside SQLite for about a second per 200,000 entries): past
// kGiveUpWithin, the process ends as a crash would, which the open's one
// uncommitted transaction survives alike.
class StopWhileOpening {
 public:
  static constexpr std::chrono::milliseconds kGiveUpWithin{800};

  StopWhileOpening(boost::asio::io_context& control, boost::asio::signal_set& signals)
      : control_(control), signals_(signals) {
    signals_.async_wait([this](const boost::system::error_code& ec, int sig) {
      if (ec) return;  // opened without one
      signal_ = sig;
      stop_ = true;
      std::unique_lock lk(mu_);
      if (!cv_.wait_for(lk, kGiveUpWithin, [&] { return opened_; })) {
        log::notice("signal " + std::to_string(sig) +
                    ": stopping in the middle of opening the store; the next start redoes what it left");
        std::_Exit(0);
      }
    });
    watcher_ = std::thread([this] { control_.run(); });
  }
  ~StopWhileOpening() { finish(); }
  StopWhileOpening(const StopWhileOpening&) = delete;
  StopWhileOpening& operator=(const StopWhileOpening&) = delete;

  const std::atomic<bool>* stop() const { return &stop_; }

  // The signal that came while opening, or 0; the control loop is free
  // again for what follows.
  int finish() {
    if (watcher_.joinable()) {
      {
        std::lock_guard lk(mu_);
        opened_ = true;
      }
      cv_.notify_all();
      boost::asio::post(control_, [this] { signals_.cancel(); });
      watcher_.join();
      control_.restart();
    }
    return signal_;
  }

 private:
  boost::asio::io_context& control_;
  boost::asio::signal_set& signals_;
  std::atomic<bool> stop_{false};
  int signal_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool opened_ = false;
  std::thread watcher_;
};

int serve(const std::vector<std::string>& args) {
  auto parsed = parse_args(args, false);
  if (parsed.help) {
    std::cout << usage();
    return 0;
  }
  const Settings& s = parsed.settings;
  if (s.database.empty()) throw std::invalid_argument("--database is required (see --help)");
  const std::string code = load_access_code(s);

  // A stop signal wakes the main thread's own event loop, whichever thread
  // the kernel hands it to; caught from here on, one that comes while the
  // store opens stops the open (StopWhileOpening).
  boost::asio::io_context control;
  boost::asio::signal_set signals(control, SIGTERM, SIGINT);
  signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit(s.max_connections);

  std::unique_ptr<Store> store;
  {
    StopWhileOpening opening(control, signals);
    StoreOptions options = store_options(s);
    options.stop = opening.stop();
    try {
      store = supervisor::while_starting("opening the store", [&] { return open_store(s.database, options); });
    } catch (const StoreInterrupted& e) {
      log::notice(e.what());
    }
    if (const int sig = opening.finish()) {
      log::notice("signal " + std::to_string(sig) + ": stopping");
      supervisor::stopping();
      store.reset();
      log::notice("stopped");
      return 0;
    }
  }
  Limits limits{s.min_interval * 1000, s.daily_limit};
  InsertQueue queue(*store, limits, static_cast<std::size_t>(s.max_batch));
  Service service(s, code, *store, queue);
  const int port = service.http().bind();
  std::printf("listening on %s:%d\n", s.listen.find(':') != std::string::npos
                                          ? ("[" + s.listen + "]").c_str()
                                          : s.listen.c_str(),
              port);
  std::fflush(stdout);
  supervisor::ready("listening on port " + std::to_string(port));

  signals.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec) return;  // the server ended first
    log::notice("signal " + std::to_string(sig) + ": stopping");
    supervisor::stopping();
    service.http().stop();
  });
  std::thread server_thread([&] {
    service.http().serve();
    boost::asio::post(control, [&] { signals.cancel(); });
  });
  control.run();
  server_thread.join();
  queue.stop();
  store.reset();
  log::notice("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "moderate") return moderate({args.begin() + 1, args.end()});
    return serve(args);
  } catch (const StoreError& e) {
    // The store may only be unreachable for now: worth a restart, unlike
    // the bad settings below.
    log::warning(std::string("parvellan-register: ") + e.what());
    return 1;
  } catch (const std::exception& e) {
    log::warning(std::string("parvellan-register: ") + e.what());
    return 2;
  }
}
