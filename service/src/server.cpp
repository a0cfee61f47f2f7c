#include "server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "text.h"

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

const char* const kKeys[] = {"TyrantNo:",    "TyrantName:",      "TyrantID:",      "TyrantYear:",
                             "TyrantEvent:", "EstablishedDate:", "EstablishedIP:", "Status:"};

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

std::string log_safe(const std::string& s) {
  std::string out;
  for (unsigned char c : s.substr(0, 200)) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string now_for_log() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
  return out;
}

// Why a value is refused, or nullptr. Everything here would either break
// the client's rules or corrupt the list encoding for every reader.
const char* field_problem(const std::u32string& v, std::size_t min, std::size_t max) {
  const std::size_t n = text::utf16_length(v);
  if (n < min || n > max) return "length";
  for (char32_t c : v)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return "control character";
  const std::string u = text::encode_utf8(v);
  if (u.find("||") != std::string::npos || u.find(";;;") != std::string::npos) return "separator";
  // A value ending in "|" would run into the following "||".
  if (!u.empty() && u.back() == '|') return "separator";
  for (const char* k : kKeys)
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
    svr.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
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
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - t_start)
                          .count();
      // Only the path: the access code travels in the body and must never
      // reach a log.
      std::fprintf(stderr, "%s %s \"%s\" %d %s %.3fms\n", now_for_log().c_str(),
                   log_safe(req.method).c_str(), log_safe(req.path).c_str(), res.status,
                   *t_outcome ? t_outcome : "-", static_cast<double>(us) / 1000.0);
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
    auto decoded = text::decode_utf8(search ? *search : std::string());
    if (!decoded) return reply(res, 400, "SearchText is not UTF-8\n", "bad-request");
    Query q;
    q.folded = text::fold(*decoded);
    q.page = n;
    q.page_size = settings.page_size;
    q.bound = std::chrono::milliseconds(settings.list_timeout_ms);
    // No stored value holds a control character, and the indexes use one to
    // keep fields apart.
    for (char32_t c : q.folded)
      if (c == text::kFieldSeparator) return reply(res, 200, "No rows", "no-rows");
    ListResult r;
    try {
      r = store.list(q);
    } catch (const StoreError& e) {
      std::fprintf(stderr, "store error: %s\n", e.what());
      return reply(res, 503, "store unavailable\n", "store-error");
    }
    if (r.timed_out) return reply(res, 200, "TIMEOUT", "timeout");
    if (r.entries.empty()) return reply(res, 200, "No rows", "no-rows");
    reply(res, 200, encode_list(r.entries), "rows");
  }

  void handle_insert(const httplib::Request& req, httplib::Response& res) {
    Form form;
    if (!read_form(req, res, form)) return;
    if (!authorised(form)) return reply(res, 200, "FAIL1", "fail1");
    struct Rule {
      const char* name;
      std::size_t min, max;
    };
    static const Rule rules[] = {{"TyrantName", 2, 20}, {"TyrantID", 2, 70}, {"TyrantEvent", 20, 200}};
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
      case InsertOutcome::Ok: return reply(res, 200, "OK", "ok");
      case InsertOutcome::Duplicate: return reply(res, 200, "DUPLICATE", "duplicate");
      case InsertOutcome::TooFast: return reply(res, 200, "666", "too-fast");
      case InsertOutcome::DailyLimit: return reply(res, 200, "CREATED", "daily-limit");
      case InsertOutcome::Error: break;
    }
    reply(res, 200, "ERROR", "store-error");
  }

  Settings settings;
  std::string access_code;
  Store& store;
  InsertQueue& queue;
  std::string list_path, insert_path;
  std::unique_ptr<httplib::Server> server;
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
  return port;
}

bool Service::serve() { return impl_->server->listen_after_bind(); }

void Service::stop() { impl_->server->stop(); }

}  // namespace parvellan
