// The HTTP/1.1 side of the service: listening, connections, framing and
// every limit on what a client may send, and the routes to the endpoints.
// No HTTP library shows here; its code stays in http_server.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "service/src/endpoint.h"
#include "service/src/request_log.h"

namespace parvellan {

struct HttpOptions
{
    std::string listen = "127.0.0.1";
    int port = 0;
    std::string tls_cert, tls_key; // both or neither
    std::size_t threads = 1;
    std::size_t max_body = 16 * 1024;
    std::size_t max_header = 8 * 1024;
    std::chrono::milliseconds request_timeout{10000}, idle_timeout{5000}, write_timeout{10000};
    std::size_t max_connections = 10000;
    std::size_t max_connections_per_address = 100; // 0: no per-address limit
    std::vector<std::string> trusted_proxies;      // canonical addresses
    // A second, plain-HTTP listener for the operator's own routes; -1: none.
    std::string admin_listen = "127.0.0.1";
    int admin_port = -1;
};

namespace metrics {
class Histogram;
}

// An endpoint answers POST (or GET and HEAD) on one exact path; other
// methods there get 405.
struct Route
{
    enum class Method { post, get };
    std::string path;
    Endpoint *endpoint;
    Method method = Method::post;
    const char *name = "other";            // for the figures: a word, never the path
    metrics::Histogram *latency = nullptr; // how long its answers took, if wanted
};

class HttpServer
{
public:
    // Throws std::runtime_error when the TLS certificate or key cannot be used.
    // admin_routes are served on the admin listener only.
    HttpServer(HttpOptions options, std::vector<Route> routes, std::vector<Route> admin_routes, RequestLog &log);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds and listens; throws std::runtime_error if it cannot (port taken).
    // Returns the bound port.
    int bind();
    // The admin listener's bound port, once bound; 0 without one.
    int admin_port() const;
    // Runs the I/O threads until stop() and every connection has ended.
    void serve();
    // From any thread, at any time after bind(), also before serve(): stops
    // accepting, closes idle connections and lets requests in flight finish
    // and be answered.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace parvellan
