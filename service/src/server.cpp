#include "server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "text.h"
#include "wire/protocol.h"

namespace parvellan {

bool parse_form(const std::string& body, std::vector<std::pair<std::string, std::string>>& out) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  auto decode = [&](std::string_view s, std::string& d) {
    d.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        d += ' ';
      } else if (s[i] == '%') {
        if (i + 2 >= s.size()) return false;
        int h = hex(s[i + 1]), l = hex(s[i + 2]);
        if (h < 0 || l < 0) return false;
        d += static_cast<char>(h * 16 + l);
        i += 2;
      } else {
        d += s[i];
      }
    }
    return true;
  };
  std::string_view rest(body);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string k, v;
    if (!decode(part.substr(0, eq), k)) return false;
    if (eq != std::string_view::npos && !decode(part.substr(eq + 1), v)) return false;
    bool seen = false;
    for (auto& p : out) seen = seen || p.first == k;
    if (!seen) out.emplace_back(std::move(k), std::move(v));
  }
  return true;
}

namespace {

struct Form {
  std::vector<std::pair<std::string, std::string>> fields;
  const std::string* get(const std::string& k) const {
    for (auto& p : fields)
      if (p.first == k) return &p.second;
    return nullptr;
  }
};

// Per request, on the thread that runs it, for the log line.
thread_local std::chrono::steady_clock::time_point t_start;
thread_local const char* t_outcome = "";

void reply(httplib::Response& res, int status, const std::string& body, const char* outcome) {
  res.status = status;
  res.set_content(body, "text/plain; charset=utf-8");
  t_outcome = outcome;
}

// Appends s, cut at 200 bytes, with control characters, quotes and
// backslashes escaped so that a line always stays one line.
char* put_log_safe(char* o, std::string_view s) {
  static const char digits[] = "0123456789abcdef";
  for (unsigned char c : s.substr(0, 200)) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      *o++ = '\\';
      *o++ = 'x';
      *o++ = digits[c >> 4];
      *o++ = digits[c & 15];
    } else {
      *o++ = static_cast<char>(c);
    }
  }
  return o;
}

char* put_int(char* o, std::int64_t v, int width = 0) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (auto n = r.ptr - buf; n < width; ++n) *o++ = '0';
  std::memcpy(o, buf, static_cast<std::size_t>(r.ptr - buf));
  return o + (r.ptr - buf);
}

// The date and time as 2021-03-04T05:06:07.089Z. The part down to the
// second is formatted once per second and thread, not once per line.
char* put_now(char* o) {
  thread_local std::int64_t t_second = -1;
  thread_local char t_prefix[20];
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  if (ms / 1000 != t_second) {
    t_second = ms / 1000;
    std::time_t t = static_cast<std::time_t>(t_second);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(t_prefix, sizeof t_prefix, "%Y-%m-%dT%H:%M:%S", &tm);
  }
  const std::size_t n = std::strlen(t_prefix);
  std::memcpy(o, t_prefix, n);
  o += n;
  *o++ = '.';
  o = put_int(o, ms % 1000, 3);
  *o++ = 'Z';
  return o;
}

// The request log on stderr. Each line leaves in one write(2), but threads
// do not queue behind each other's writes: a line is appended to a shared
// buffer, and the thread that finds no write in progress writes everything
// gathered so far, looping until nothing is left. Idle, every line is
// written at once; busy, many lines share one system call.
class RequestLog {
 public:
  void add(const char* line, std::size_t n) {
    std::unique_lock lk(mu_);
    // A stalled stderr must not let the buffer grow without bound; then
    // requests wait for it, as they would with direct writes.
    drained_.wait(lk, [&] { return pending_.size() < kMaxPending; });
    pending_.append(line, n);
    if (writing_) return;
    writing_ = true;
    while (!pending_.empty()) {
      out_.swap(pending_);
      drained_.notify_all();
      lk.unlock();
      write_all(out_);
      out_.clear();
      lk.lock();
    }
    writing_ = false;
  }

 private:
  static constexpr std::size_t kMaxPending = 1 << 20;

  static void write_all(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
      const ssize_t w = ::write(STDERR_FILENO, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;  // nowhere to log; the service carries on
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }

  std::mutex mu_;
  std::condition_variable drained_;
  bool writing_ = false;
  std::string pending_, out_;  // out_ is touched only by the writing thread
};

// Why a value is refused, or nullptr. Everything here would either break
// the client's rules or corrupt the list encoding for every reader.
const char* field_problem(const std::u32string& v, std::size_t min, std::size_t max) {
  const std::size_t n = text::utf16_length(v);
  if (n < min || n > max) return "length";
  for (char32_t c : v)
    if (text::is_refused_control(c)) return "control character";
  const std::string u = text::encode_utf8(v);
  if (u.find("||") != std::string::npos || u.find(";;;") != std::string::npos) return "separator";
  // A value ending in "|" would run into the following "||".
  if (!u.empty() && u.back() == '|') return "separator";
  for (std::string_view k : wire::kEntryKeys)
    if (u.find(k) != std::string::npos) return "key";
  return nullptr;
}

bool plausible_year(const std::u32string& y) {
  if (y.size() != 4) return false;
  int n = 0;
  for (char32_t c : y) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<int>(c - '0');
  }
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return n >= 1900 && n <= tm.tm_year + 1900 + 1;
}

std::string encode_list(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += "TyrantNo:";
    out += std::to_string(e.id);
    out += "||TyrantName:";
    out += e.name;
    out += "||TyrantID:";
    out += e.ident;
    out += "||TyrantYear:";
    out += e.year;
    out += "||TyrantEvent:";
    out += e.event;
    out += "||EstablishedDate:";
    out += text::iso8601_utc(e.created_ms);
    out += "||EstablishedIP:";
    out += text::mask_address(e.address);
    out += "||Status:";
    out += std::to_string(static_cast<int>(e.status));
    out += ";;;";
  }
  return out;
}

}  // namespace

// Lets a fixed number of threads run searches at a time, in arrival order.
// With one thread per connection, dozens of runnable threads on a few cores
// would otherwise be preempted mid-request for whole scheduler slices, which
// is what dominates tail latency under load.
class FifoGate {
 public:
  explicit FifoGate(std::size_t slots) : free_(slots) {}
  void enter() {
    std::unique_lock lk(mu_);
    if (free_ > 0 && waiting_.empty()) {
      --free_;
      return;
    }
    Waiter w;
    waiting_.push_back(&w);
    w.cv.wait(lk, [&] { return w.admitted; });
  }
  void leave() {
    std::lock_guard lk(mu_);
    if (waiting_.empty()) {
      ++free_;
      return;
    }
    Waiter* w = waiting_.front();
    waiting_.pop_front();
    w->admitted = true;
    w->cv.notify_one();
  }

 private:
  struct Waiter {
    std::condition_variable cv;
    bool admitted = false;
  };
  std::mutex mu_;
  std::size_t free_;
  std::deque<Waiter*> waiting_;
};

struct GateHold {
  explicit GateHold(FifoGate* g) : g(g) {
    if (g) g->enter();
  }
  ~GateHold() {
    if (g) g->leave();
  }
  FifoGate* g;
};

struct Cached {
  std::string body;
  const char* outcome;
};

struct Service::Impl {
  Impl(const Settings& s, std::string code, Store& store, InsertQueue& queue)
      : settings(s), access_code(std::move(code)), store(store), queue(queue),
        list_path(s.base_path + "/GetALLBlackShop_V1.php"),
        insert_path(s.base_path + "/InsertShopDetail.php") {
    if (!s.tls_cert.empty()) {
      auto ssl = std::make_unique<httplib::SSLServer>(s.tls_cert.c_str(), s.tls_key.c_str());
      if (!ssl->is_valid())
        throw std::runtime_error("cannot load the TLS certificate or key (" + s.tls_cert + ", " +
                                 s.tls_key + ")");
      server = std::move(ssl);
    } else {
      server = std::make_unique<httplib::Server>();
    }
    setup();
  }

  void setup() {
    auto& svr = *server;
    const auto threads = static_cast<std::size_t>(settings.threads);
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Without TCP_NODELAY a keep-alive client waits on delayed ACKs for
    // every response.
    svr.set_tcp_nodelay(true);
    // No SO_REUSEPORT: a second instance on a taken port must fail to bind
    // rather than silently share it.
    svr.set_socket_options([this](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listen_fd = sock;
    });
    svr.set_keep_alive_max_count(100000);
    svr.set_keep_alive_timeout(5);
    svr.set_read_timeout(10);
    svr.set_write_timeout(10);
    svr.set_payload_max_length(static_cast<std::size_t>(settings.max_body));

    // A client that asks before sending its body never has to send it.
    svr.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      t_start = std::chrono::steady_clock::now();
      t_outcome = "";
      if (declared_length(req) > settings.max_body) {
        reply(res, 413, "request body too large\n", "too-large");
        return 413;
      }
      return 100;
    });

    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      t_start = std::chrono::steady_clock::now();
      t_outcome = "";
      if (req.path != list_path && req.path != insert_path) {
        reply(res, 404, "not found\n", "not-found");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.method != "POST") {
        res.set_header("Allow", "POST");
        reply(res, 405, "only POST is allowed here\n", "method-not-allowed");
        return httplib::Server::HandlerResponse::Handled;
      }
      // Decided from the declared length, before a byte of the body is read.
      const std::int64_t declared = declared_length(req);
      if (declared == -2) {
        res.set_header("Connection", "close");
        reply(res, 400, "bad Content-Length\n", "bad-request");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (declared > settings.max_body) {
        res.set_header("Connection", "close");
        reply(res, 413, "request body too large\n", "too-large");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    svr.Post(list_path, [this](const httplib::Request& req, httplib::Response& res) {
      guarded(res, [&] { handle_list(req, res); });
    });
    svr.Post(insert_path, [this](const httplib::Request& req, httplib::Response& res) {
      guarded(res, [&] { handle_insert(req, res); });
    });

    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) {
        if (res.status == 413) reply(res, 413, "request body too large\n", "too-large");
        else reply(res, res.status, "bad request\n", "bad-request");
      }
    });
    svr.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - t_start)
                          .count();
      // Only the path: the access code travels in the body and must never
      // reach a log. Method and path are at most 800 bytes each escaped.
      char line[2048];
      char* o = put_now(line);
      *o++ = ' ';
      o = put_log_safe(o, req.method);
      *o++ = ' ';
      *o++ = '"';
      o = put_log_safe(o, req.path);
      *o++ = '"';
      *o++ = ' ';
      o = put_int(o, res.status);
      *o++ = ' ';
      const std::string_view outcome = *t_outcome ? t_outcome : "-";
      std::memcpy(o, outcome.data(), outcome.size());
      o += outcome.size();
      *o++ = ' ';
      o = put_int(o, us / 1000);
      *o++ = '.';
      o = put_int(o, us % 1000, 3);
      std::memcpy(o, "ms\n", 3);
      o += 3;
      log.add(line, static_cast<std::size_t>(o - line));
    });
  }

  // -1 when absent, -2 when malformed; chunked bodies are capped by
  // payload_max_length while they are read.
  static std::int64_t declared_length(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return -1;
    const std::string& cl = req.get_header_value("Content-Length");
    bool ok = !cl.empty() && cl.size() < 19;
    for (char c : cl) ok = ok && c >= '0' && c <= '9';
    return ok ? std::stoll(cl) : -2;
  }

  template <class F>
  void guarded(httplib::Response& res, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "request failed: %s\n", e.what());
      reply(res, 500, "internal error\n", "internal-error");
    }
  }

  bool read_form(const httplib::Request& req, httplib::Response& res, Form& form) {
    if (!parse_form(req.body, form.fields)) {
      reply(res, 400, "malformed form body\n", "bad-request");
      return false;
    }
    return true;
  }

  bool authorised(const Form& form) const {
    const std::string* code = form.get("PassCode");
    return code && text::constant_time_equal(*code, access_code);
  }

  std::string client_address(const httplib::Request& req) const {
    std::string peer = text::canonical_address(req.remote_addr).value_or(req.remote_addr);
    for (const auto& p : settings.trusted_proxies) {
      if (p != peer) continue;
      // The proxy appends the address it saw; anything left of it came from
      // the client and proves nothing.
      const std::string xff = req.get_header_value("X-Forwarded-For");
      auto comma = xff.rfind(',');
      std::string last = text::trim_utf8(comma == std::string::npos ? xff : xff.substr(comma + 1));
      if (auto a = text::canonical_address(last)) return *a;
      break;
    }
    return peer;
  }

  void handle_list(const httplib::Request& req, httplib::Response& res) {
    GateHold hold(gate.get());
    Form form;
    if (!read_form(req, res, form)) return;
    if (!authorised(form)) return reply(res, 403, "wrong access code\n", "forbidden");
    const std::string* search = form.get("SearchText");
    const std::string* page = form.get("CurrentPage");
    std::int64_t n = 0;
    bool ok = page && !page->empty() && page->size() <= 9;
    if (ok)
      for (char c : *page) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoll(*page);
    if (!ok || n < 1) return reply(res, 400, "CurrentPage must be a whole number from 1\n", "bad-request");
    auto decoded = text::decode_search(search ? *search : std::string());
    if (!decoded) return reply(res, 400, "SearchText is not UTF-8 or holds a NUL\n", "bad-request");
    Query q;
    q.folded = text::fold(*decoded);
    q.page = n;
    q.page_size = settings.page_size;
    q.bound = std::chrono::milliseconds(settings.list_timeout_ms);
    // No stored value holds a control character, and the indexes use one to
    // keep fields apart.
    for (char32_t c : q.folded)
      if (c == text::kFieldSeparator) return reply(res, 200, "No rows", "no-rows");
    const std::string key = std::to_string(n) + ':' + text::encode_utf8(q.folded);
    std::optional<std::uint64_t> version;
    try {
      if (cache_entries > 0) version = store.version();
    } catch (const StoreError&) {
    }
    if (version) {
      std::lock_guard lk(cache_mu);
      if (cache_version == *version) {
        auto it = cache.find(key);
        if (it != cache.end()) return reply(res, 200, it->second.body, it->second.outcome);
      }
    }
    ListResult r;
    try {
      r = store.list(q);
    } catch (const StoreError& e) {
      std::fprintf(stderr, "store error: %s\n", e.what());
      return reply(res, 503, "store unavailable\n", "store-error");
    }
    if (r.timed_out) return reply(res, 200, "TIMEOUT", "timeout");
    Cached c = r.entries.empty() ? Cached{"No rows", "no-rows"} : Cached{encode_list(r.entries), "rows"};
    if (version) remember(*version, key, c);
    reply(res, 200, c.body, c.outcome);
  }

  // Pages are reused only while the store reports the version they were
  // read at, so a hidden or new entry shows on the very next request.
  void remember(std::uint64_t version, const std::string& key, const Cached& c) {
    std::lock_guard lk(cache_mu);
    if (version != cache_version || cache.size() >= cache_entries) {
      cache.clear();
      cache_version = version;
    }
    cache.emplace(key, c);
  }

  void handle_insert(const httplib::Request& req, httplib::Response& res) {
    Form form;
    if (!read_form(req, res, form)) return;
    if (!authorised(form)) return reply(res, 200, "FAIL1", "fail1");
    struct Rule {
      const char* name;
      std::size_t min, max;
    };
    static const Rule rules[] = {{"TyrantName", wire::kNameLength.min, wire::kNameLength.max},
                                 {"TyrantID", wire::kIdentLength.min, wire::kIdentLength.max},
                                 {"TyrantEvent", wire::kEventLength.min, wire::kEventLength.max}};
    std::string values[3];
    for (int i = 0; i < 3; ++i) {
      const std::string* v = form.get(rules[i].name);
      auto d = v ? text::decode_utf8(*v) : std::nullopt;
      if (!d) return reply(res, 200, "FAIL2", "fail2");
      auto t = text::trim(*d);
      if (field_problem(t, rules[i].min, rules[i].max)) return reply(res, 200, "FAIL2", "fail2");
      values[i] = text::encode_utf8(t);
    }
    const std::string* year = form.get("TyrantYear");
    auto dy = year ? text::decode_utf8(*year) : std::nullopt;
    if (!dy || !plausible_year(text::trim(*dy))) return reply(res, 200, "FAIL2", "fail2");

    NewEntry n = prepare_entry(values[0], values[1], text::encode_utf8(text::trim(*dy)), values[2],
                               client_address(req), 0);
    switch (queue.submit(std::move(n))) {
      case StoreOutcome::Ok: return reply(res, 200, "OK", "ok");
      case StoreOutcome::Duplicate: return reply(res, 200, "DUPLICATE", "duplicate");
      case StoreOutcome::TooFast: return reply(res, 200, "666", "too-fast");
      case StoreOutcome::DailyLimit: return reply(res, 200, "CREATED", "daily-limit");
      case StoreOutcome::Error: break;
    }
    reply(res, 200, "ERROR", "store-error");
  }

  Settings settings;
  std::string access_code;
  Store& store;
  InsertQueue& queue;
  std::string list_path, insert_path;
  std::unique_ptr<httplib::Server> server;
  int listen_fd = -1;

  std::unique_ptr<FifoGate> gate = settings.search_slots > 0
                                       ? std::make_unique<FifoGate>(static_cast<std::size_t>(settings.search_slots))
                                       : nullptr;
  std::size_t cache_entries = static_cast<std::size_t>(settings.page_cache);
  std::mutex cache_mu;
  std::uint64_t cache_version = 0;
  std::unordered_map<std::string, Cached> cache;
  RequestLog log;
};

Service::Service(const Settings& settings, std::string access_code, Store& store, InsertQueue& queue)
    : impl_(std::make_unique<Impl>(settings, std::move(access_code), store, queue)) {}

Service::~Service() = default;

int Service::bind() {
  auto& s = impl_->settings;
  errno = 0;
  int port;
  if (s.port == 0) {
    port = impl_->server->bind_to_any_port(s.listen);
  } else {
    port = impl_->server->bind_to_port(s.listen, s.port) ? s.port : -1;
  }
  if (port <= 0) {
    const int err = errno;
    throw std::runtime_error("cannot listen on " + s.listen + ":" + std::to_string(s.port) +
                             (err ? std::string(": ") + std::strerror(err) : std::string()));
  }
  // The library listens with a backlog of 5; a burst of new clients then
  // overflows it and waits a second for SYN retransmission. Listening again
  // only raises the backlog.
  if (impl_->listen_fd >= 0) ::listen(impl_->listen_fd, SOMAXCONN);
  return port;
}

bool Service::serve() { return impl_->server->listen_after_bind(); }

void Service::stop() { impl_->server->stop(); }

}  // namespace parvellan
