#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <cstdio>
#include <iostream>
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

// Stored values may hold tabs and line ends; escaped, one report stays one
// line and its fields stay in their columns.
void print_line(const Entry& e) {
  std::cout << e.id << '\t' << (e.status == Status::Hidden ? "hidden" : "listed") << '\t'
            << text::iso8601_utc(e.created_ms) << '\t' << e.address << '\t' << e.year << '\t'
            << text::escape_listing_field(e.name) << '\t' << text::escape_listing_field(e.ident) << '\t'
            << text::escape_listing_field(e.event) << '\n';
}

// One entry whole, a field a line, for the operator's eyes only: the
// address is the full one.
void print_whole(const Entry& e) {
  std::cout << "entry: " << e.id << "\nstatus: " << (e.status == Status::Hidden ? "hidden" : "listed")
            << "\ndate: " << text::iso8601_utc(e.created_ms) << "\naddress: " << e.address
            << "\nname: " << text::escape_listing_field(e.name) << "\nidentifier: " << text::escape_listing_field(e.ident)
            << "\nyear: " << e.year << "\ndescription: " << text::escape_listing_field(e.event) << '\n';
}

std::int64_t parse_limit(const std::vector<std::string>& rest, std::size_t at) {
  if (rest.size() > at + 1) throw std::invalid_argument(rest[0] + " takes one of N or \"all\" after its words");
  if (rest.size() == at + 1) return rest[at] == "all" ? INT64_MAX : parse_id(rest[at]);
  return 50;
}

constexpr const char* kModerateWords =
    "moderate needs list [N|all], search TEXT [N|all], show ID, hide ID, restore ID or delete ID";

int moderate(const std::vector<std::string>& args) {
  auto parsed = parse_args(args, true);
  if (parsed.help) {
    std::cout << usage();
    return 0;
  }
  auto& rest = parsed.rest;
  if (parsed.settings.database.empty()) throw std::invalid_argument("moderate needs --database");
  if (rest.empty()) throw std::invalid_argument(kModerateWords);
  const std::string& cmd = rest[0];
  if (cmd == "list") {
    const std::int64_t limit = parse_limit(rest, 1);
    auto store = open_store(parsed.settings.database, store_options(parsed.settings));
    for (const auto& e : store->all_entries(limit, 0)) print_line(e);
    return 0;
  }
  if (cmd == "search" && rest.size() >= 2) {
    // The app's search: the same decoding and folding, hidden entries too.
    auto decoded = text::decode_search(rest[1]);
    if (!decoded) throw std::invalid_argument("the search text is not UTF-8 or holds a NUL");
    const std::int64_t limit = parse_limit(rest, 2);
    const std::u32string folded = text::fold(*decoded);
    // No stored value holds a refused control character, and the stores
    // keep fields apart with one.
    for (char32_t c : folded)
      if (text::is_refused_control(c)) return 0;
    auto store = open_store(parsed.settings.database, store_options(parsed.settings));
    for (const auto& e : store->find_entries(folded, limit)) print_line(e);
    return 0;
  }
  if ((cmd == "show" || cmd == "hide" || cmd == "restore" || cmd == "delete") && rest.size() == 2) {
    const std::int64_t id = parse_id(rest[1]);
    auto store = open_store(parsed.settings.database, store_options(parsed.settings));
    bool found = false;
    if (cmd == "show") {
      const auto e = store->entry(id);
      if (e) print_whole(*e);
      found = e.has_value();
    } else {
      found = cmd == "delete" ? store->remove(id) : store->set_status(id, cmd == "hide" ? Status::Hidden : Status::Listed);
    }
    if (!found) {
      std::cerr << "no entry " << id << '\n';
      return 1;
    }
    if (cmd != "show") std::cout << cmd << ' ' << id << ": done\n";
    return 0;
  }
  throw std::invalid_argument(kModerateWords);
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
  // the kernel hands it to, at any moment from here on.
  boost::asio::io_context control;
  boost::asio::signal_set signals(control, SIGTERM, SIGINT);
  signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit(s.max_connections);

  // The port answers before the store is open, which may take minutes (a
  // migration, an index rebuild): /healthz says alive, /readyz not yet, and
  // the register's endpoints 503, so that a balancer waits for this
  // instance instead of finding its port shut. Store and queue outlive the
  // service that refers to them.
  std::unique_ptr<Store> store;
  std::unique_ptr<InsertQueue> queue;
  Service service(s, code);
  const int port = service.http().bind();
  const std::string where = (s.listen.find(':') != std::string::npos ? "[" + s.listen + "]" : s.listen) + ":" +
                            std::to_string(port);
  log::notice("probes answering on " + where + "; opening the store");
  std::thread server_thread([&] {
    service.http().serve();
    boost::asio::post(control, [&] { signals.cancel(); });
  });

  // Opening the store may rebuild its search indexes once, minutes on a
  // large store: a stop meanwhile has the store give that up (the next
  // start redoes it) rather than wait for it. A few steps of the rebuild
  // cannot be interrupted (the index's final merge runs inside SQLite for
  // about a second per 200,000 entries): past kGiveUpWithin, the process
  // ends as a crash would, which the open's one uncommitted transaction
  // survives alike.
  constexpr std::chrono::milliseconds kGiveUpWithin{800};
  std::atomic<bool> opening{true}, stop_opening{false};
  boost::asio::steady_timer give_up(control);

  std::atomic<bool> stopping{false};
  auto stop = [&] {
    if (stopping.exchange(true)) return;
    supervisor::stopping();
    service.stopping();
    service.http().stop();
    stop_opening = true;
    if (!opening) return;
    give_up.expires_after(kGiveUpWithin);
    give_up.async_wait([&](const boost::system::error_code& ec) {
      if (ec || !opening) return;
      log::notice("stopping in the middle of opening the store; the next start redoes what it left");
      std::_Exit(0);
    });
  };
  signals.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec) return;  // the server ended first
    log::notice("signal " + std::to_string(sig) + ": stopping");
    stop();
  });

  std::exception_ptr refused;
  std::thread starter([&] {
    struct Opened {
      std::atomic<bool>& opening;
      boost::asio::io_context& control;
      boost::asio::steady_timer& give_up;
      ~Opened() {
        opening = false;
        boost::asio::post(control, [&t = give_up] { t.cancel(); });
      }
    } opened_or_not{opening, control, give_up};
    StoreOptions options = store_options(s);
    options.stop = &stop_opening;
    try {
      auto opened = supervisor::while_starting("opening the store", [&] { return open_store(s.database, options); });
      Limits limits{s.min_interval * 1000, s.daily_limit};
      queue = std::make_unique<InsertQueue>(*opened, limits, static_cast<std::size_t>(s.max_batch));
      store = std::move(opened);
      service.attach(*store, *queue);
      if (stopping) return;
      // Printed once the register answers: whoever waits for this line may
      // send requests at once.
      std::printf("listening on %s\n", where.c_str());
      std::fflush(stdout);
      supervisor::ready("listening on port " + std::to_string(port));
    } catch (const StoreInterrupted& e) {
      log::notice(e.what());  // a stop came first
    } catch (...) {
      refused = std::current_exception();
      service.refuse();
      boost::asio::post(control, stop);
    }
  });
  control.run();
  // A stop while the store still opens waits here for the open to give up.
  starter.join();
  server_thread.join();
  if (queue) queue->stop();
  store.reset();
  if (refused) std::rethrow_exception(refused);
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
