#include "server.h"

#include "insert_endpoint.h"
#include "list_endpoint.h"
#include "log.h"
#include "page_cache.h"
#include "request_log.h"
#include "search_gate.h"
#include "wire/protocol.h"

namespace parvellan {
namespace {

HttpOptions http_options(const Settings& s) {
  HttpOptions o;
  o.listen = s.listen;
  o.port = s.port;
  o.tls_cert = s.tls_cert;
  o.tls_key = s.tls_key;
  o.threads = io_threads(s);
  o.max_body = static_cast<std::size_t>(s.max_body);
  o.max_header = static_cast<std::size_t>(s.max_header);
  o.request_timeout = std::chrono::milliseconds(s.request_timeout_ms);
  o.idle_timeout = std::chrono::milliseconds(s.idle_timeout_ms);
  o.write_timeout = std::chrono::milliseconds(s.write_timeout_ms);
  o.max_connections = static_cast<std::size_t>(s.max_connections);
  o.max_connections_per_address = static_cast<std::size_t>(s.max_connections_per_address);
  o.trusted_proxies = s.trusted_proxies;
  return o;
}

}  // namespace

struct Service::Impl {
  Impl(const Settings& s, std::string code, Store& store, InsertQueue& queue)
      : access(std::move(code)),
        gate(search_threads(s)),
        cache(static_cast<std::size_t>(s.page_cache)),
        list({s.page_size, std::chrono::milliseconds(s.list_timeout_ms)}, access, store, gate, cache, log),
        insert(access, queue),
        http(http_options(s),
             {{s.base_path + std::string(wire::kListPath), &list},
              {s.base_path + std::string(wire::kInsertPath), &insert}},
             log) {}

  RequestLog& log = log::stream();
  AccessCheck access;  // before the endpoints, which refer to it
  SearchGate gate;
  PageCache cache;
  ListEndpoint list;
  InsertEndpoint insert;
  HttpServer http;
};

Service::Service(const Settings& settings, std::string access_code, Store& store, InsertQueue& queue)
    : impl_(std::make_unique<Impl>(settings, std::move(access_code), store, queue)) {}

Service::~Service() = default;

HttpServer& Service::http() { return impl_->http; }

}  // namespace parvellan
