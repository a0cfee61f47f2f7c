/*
 * Builds the HTTP server and its routes before there is a store, and connects the endpoints that
 * need one later. Requests for the list and insert paths go to a StoreEndpoint slot; attach builds
 * the real endpoints, hands them to their slots and then advances the readiness that the slots and
 * the ready probe share. refuse and stopping change that same readiness and leave the routes
 * alone.
 */
#include "service/src/server.h"

#include <optional>

#include "service/src/insert_endpoint.h"
#include "service/src/list_endpoint.h"
#include "service/src/log.h"
#include "service/src/metrics.h"
#include "service/src/page_cache.h"
#include "service/src/probes.h"
#include "service/src/request_log.h"
#include "service/src/search_gate.h"
#include "wire/protocol.h"

namespace parvellan {
namespace {

HttpOptions http_options(const Settings &s)
{
    HttpOptions o;
    o.listen = s.listen;
    o.port = s.port;
    o.tls_cert = s.tls_cert;
    o.tls_key = s.tls_key;
    o.threads = io_threads(s);
    // This cast and those below rely on the ranges the setters enforce, none of which admits a
    // negative number.
    o.max_body = static_cast<std::size_t>(s.max_body);
    o.max_header = static_cast<std::size_t>(s.max_header);
    o.request_timeout = std::chrono::milliseconds(s.request_timeout_ms);
    o.idle_timeout = std::chrono::milliseconds(s.idle_timeout_ms);
    o.write_timeout = std::chrono::milliseconds(s.write_timeout_ms);
    o.max_connections = static_cast<std::size_t>(s.max_connections);
    o.max_connections_per_address = static_cast<std::size_t>(s.max_connections_per_address);
    o.trusted_proxies = s.trusted_proxies;
    o.admin_listen = s.admin_listen;
    o.admin_port = s.admin_port;
    return o;
}

constexpr const char *kHealthPath = "/healthz";
constexpr const char *kReadyPath = "/readyz";
constexpr const char *kMetricsPath = "/metrics";

} // namespace

struct Service::Impl
{
    // The routes take the addresses of the slots, not of list and insert, which are still empty
    // here. The second route list adds the metrics path, which the first does not have.
    Impl(const Settings &s, std::string code)
        : settings(s), access(std::move(code)), gate(search_threads(s)), cache(static_cast<std::size_t>(s.page_cache)),
          http(http_options(s),
               {{s.base_path + std::string(wire::kListPath), &list_slot, Route::Method::post, "list",
                 &metrics::registry().list_seconds},
                {s.base_path + std::string(wire::kInsertPath), &insert_slot, Route::Method::post, "insert",
                 &metrics::registry().insert_seconds},
                {kHealthPath, &health, Route::Method::get, "healthz"},
                {kReadyPath, &ready, Route::Method::get, "readyz"}},
               {{kHealthPath, &health, Route::Method::get, "healthz"},
                {kReadyPath, &ready, Route::Method::get, "readyz"},
                {kMetricsPath, &metrics, Route::Method::get, "metrics"}},
               log)
    {}

    Settings settings;
    RequestLog &log = log::stream();
    Readiness readiness;
    AccessCheck access; // before the endpoints, which refer to it
    SearchGate gate;
    PageCache cache;
    std::optional<ListEndpoint> list;
    std::optional<InsertEndpoint> insert;
    StoreEndpoint list_slot{readiness}, insert_slot{readiness};
    HealthEndpoint health;
    ReadyEndpoint ready{readiness};
    MetricsEndpoint metrics;
    // Declared last, so that it is built after the endpoints its routes point to and destroyed
    // before them.
    HttpServer http;
};

Service::Service(const Settings &settings, std::string access_code)
    : impl_(std::make_unique<Impl>(settings, std::move(access_code)))
{}

// Defined here, where Impl is complete, because unique_ptr must be able to delete it.
Service::~Service() = default;

HttpServer &Service::http() { return impl_->http; }

void Service::attach(Store &store, InsertQueue &queue)
{
    Impl &i = *impl_;
    i.list.emplace(ListSettings{i.settings.page_size, std::chrono::milliseconds(i.settings.list_timeout_ms)}, i.access,
                   store, i.gate, i.cache, i.log);
    i.insert.emplace(i.access, queue);
    i.list_slot.attach(*i.list);
    i.insert_slot.attach(*i.insert);
    // Comes last, so that ready is reported only once both slots are filled. It names starting as
    // the state to leave, while refuse and stopping set theirs outright.
    i.readiness.advance(Readiness::State::starting, Readiness::State::ready);
}

void Service::refuse() { impl_->readiness.set(Readiness::State::refused); }

void Service::stopping() { impl_->readiness.set(Readiness::State::stopping); }

} // namespace parvellan
