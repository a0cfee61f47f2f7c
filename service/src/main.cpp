#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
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
  // store opens is acted on once it is open.
  boost::asio::io_context control;
  boost::asio::signal_set signals(control, SIGTERM, SIGINT);
  signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit(s.max_connections);

  auto store = supervisor::while_starting("opening the store", [&] { return open_store(s.database, store_options(s)); });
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
