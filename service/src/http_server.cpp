#include "service/src/http_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <array>
#include <charconv>
#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "service/src/forwarded.h"
#include "service/src/metrics.h"
#include "service/src/rate_limited_notice.h"
#include "service/src/text.h"

namespace parvellan {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using Parser = http::request_parser<http::string_body>;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Notices of one kind (refusals, failed accepts) in the log as they
// happen, one line a second at most.
class Notices
{
public:
    explicit Notices(RequestLog &log) : log_(log) {}
    void say(const std::string &text)
    {
        if (auto line = window_.pass(text, Clock::now()))
            log_.notice(*line);
    }

private:
    RequestLog &log_;
    RateLimitedNotice window_;
};

// Header-time refusals and what the parser reports, as answers.
Answer refusal_for(const beast::error_code &ec)
{
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return answer(431, "request header too large\n", "header-too-large");
    if (ec == http::error::body_limit)
        return answer(413, "request body too large\n", "too-large");
    if (ec == http::error::bad_content_length || ec == http::error::multiple_content_length)
        return answer(400, "bad Content-Length\n", "bad-request");
    if (ec == http::error::bad_transfer_encoding)
        return answer(400, "bad Transfer-Encoding\n", "bad-request");
    return answer(400, "bad request\n", "bad-request");
}

// A malformed or oversized request, which gets an answer; anything else
// (the peer gone, a deadline passed, the end of a message cut off) ends the
// connection without one.
bool is_refusal(const beast::error_code &ec)
{
    static const auto &category = http::make_error_code(http::error::bad_target).category();
    return ec.category() == category && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// A line of the header block that starts with white space continues the
// line before (obs-fold). The parser would join them, but a proxy in front
// may not, and then the two read different fields: "Transfer-Encoding:"
// folded onto "chunked" is a body to one and none to the other.
bool has_folded_line(std::string_view header_block)
{
    for (auto at = header_block.find("\r\n"); at != std::string_view::npos; at = header_block.find("\r\n", at + 2))
        if (at + 2 < header_block.size() && (header_block[at + 2] == ' ' || header_block[at + 2] == '\t'))
            return true;
    return false;
}

bool is_token_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "METHOD SP TARGET SP HTTP/d.d", without its CRLF: the shape of every
// HTTP/1.x request line. The parser checks the rest; this much tells at
// once, without waiting for a header block that will never come, that an
// HTTP/0.9 line ("GET /") or anything else is no request of ours.
bool is_request_line(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && is_token_char(line[i]))
        ++i;
    if (i == 0 || i == line.size() || line[i] != ' ')
        return false;
    const std::size_t target = ++i;
    while (i < line.size() && static_cast<unsigned char>(line[i]) > ' ' && line[i] != 0x7f)
        ++i;
    if (i == target || i == line.size() || line[i] != ' ')
        return false;
    const std::string_view version = line.substr(i + 1);
    return version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' && version[5] <= '9'
        && version[6] == '.' && version[7] >= '0' && version[7] <= '9';
}

// Where the reading of a header block stands, looked at as sent, before
// the parser sees it.
struct HeaderScan
{
    enum State { incomplete, whole, too_large, bad_line_end, bad_request_line } state = incomplete;
    std::size_t size = 0;    // whole: the request line and fields with the empty line that ends them
    std::size_t scanned = 0; // what earlier calls have looked at
    bool line_seen = false;  // the request line is whole and was checked
};

// Goes on from where the last call stopped. Every line must end in CRLF: a
// bare LF is a line end to some readers and not to others. `max` is
// --max-header, exact: a block of max bytes is read, one of max + 1 is not.
void scan_header(std::string_view have, std::size_t max, HeaderScan &r)
{
    const std::size_t limit = std::min(have.size(), max);
    for (std::size_t at = r.scanned; at < limit; ++at) {
        if (have[at] != '\n')
            continue;
        if (at == 0 || have[at - 1] != '\r') {
            r.state = HeaderScan::bad_line_end;
            return;
        }
        if (!r.line_seen) {
            r.line_seen = true;
            if (!is_request_line(have.substr(0, at - 1))) {
                r.state = HeaderScan::bad_request_line;
                return;
            }
        } else if (have[at - 2] == '\n') {
            r.state = HeaderScan::whole;
            r.size = at + 1;
            return;
        }
    }
    r.scanned = limit;
    if (have.size() >= max)
        r.state = HeaderScan::too_large;
}

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Framing that parses but that a server and a proxy in front of it could
// read differently, and bodies the service has no use for. Checked on the
// header alone, before a byte of the body is read.
std::optional<Answer> framing_problem(const Parser &parser, std::size_t max_body)
{
    const auto &req = parser.get();
    const std::size_t lengths = req.count(http::field::content_length);
    const std::size_t encodings = req.count(http::field::transfer_encoding);
    // One Content-Length of plain digits: not two lines, not "5, 5", not "+5".
    if (lengths > 1
        || (lengths == 1
            && (!all_digits(req[http::field::content_length]) || req[http::field::content_length].size() > 18)))
        return answer(400, "bad Content-Length\n", "bad-request");
    // Chunked and nothing else, in one line, from an HTTP/1.1 client.
    if (encodings > 0
        && (encodings > 1 || lengths > 0 || req.version() < 11
            || !beast::iequals(req[http::field::transfer_encoding], "chunked")))
        return answer(400, "bad Transfer-Encoding\n", "bad-request");
    for (auto [f, end] = req.equal_range(http::field::content_encoding); f != end; ++f)
        if (!beast::iequals(f->value(), "identity"))
            return answer(415, "Content-Encoding is not supported: send the form as it is\n", "unsupported-encoding");
    const auto expect = req.find(http::field::expect);
    if (expect != req.end() && !beast::iequals(expect->value(), "100-continue"))
        return answer(417, "only 100-continue can be expected\n", "bad-request");
    if (parser.content_length() && *parser.content_length() > max_body)
        return answer(413, "request body too large\n", "too-large");
    return std::nullopt;
}

} // namespace

struct HttpServer::Impl
{
    // A connection as the server sees it while stopping: one waiting for its
    // next request stops waiting and closes, any other finishes the request
    // it is on. The wait is cancelled rather than the socket closed: a read
    // that has completed already, its resumption still queued, carries a
    // request, which is then answered like any other in flight instead of
    // being stored with its answer lost.
    struct Tracked
    {
        bool idle = false;
        std::function<void()> stop_waiting;
    };
    // One I/O thread with its own event loop and the connections it serves;
    // a connection stays on one thread, so nothing of it needs a lock.
    struct Worker
    {
        asio::io_context ioc{1};
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{ioc.get_executor()};
        std::list<Tracked *> connections;
    };

    Impl(HttpOptions o, std::vector<Route> r, std::vector<Route> admin_r, RequestLog &l)
        : opt(std::move(o)), routes(std::move(r)), admin_routes(std::move(admin_r)), log(l), refusals(l),
          accept_errors(l)
    {
        if (!opt.tls_cert.empty()) {
            tls.emplace(asio::ssl::context::tls_server);
            tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                             | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                             | asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
            beast::error_code ec;
            tls->use_certificate_chain_file(opt.tls_cert, ec);
            if (!ec)
                tls->use_private_key_file(opt.tls_key, asio::ssl::context::pem, ec);
            if (ec || SSL_CTX_check_private_key(tls->native_handle()) != 1)
                throw std::runtime_error("cannot load the TLS certificate or key (" + opt.tls_cert + ", " + opt.tls_key
                                         + ")" + (ec ? ": " + ec.message() : std::string()));
        }
        for (std::size_t i = 0; i < std::max<std::size_t>(1, opt.threads); ++i)
            workers.push_back(std::make_unique<Worker>());
        public_listener.acceptor.emplace(workers[0]->ioc);
        public_listener.routes = &routes;
        admin_listener.acceptor.emplace(workers[0]->ioc);
        admin_listener.routes = &admin_routes;
        admin_listener.is_admin = true;
    }

    // The public port, and the operator's own address for the figures.
    struct Listener
    {
        std::optional<tcp::acceptor> acceptor; // on the first worker
        const std::vector<Route> *routes = nullptr;
        bool is_admin = false;
    };

    static const Route *route(const std::vector<Route> &routes, std::string_view path)
    {
        for (const auto &r : routes)
            if (r.path == path)
                return &r;
        return nullptr;
    }

    // --- accepting -----------------------------------------------------------

    int bind()
    {
        const int port = listen(public_listener, opt.listen, opt.port);
        if (opt.admin_port >= 0) {
            admin_bound = listen(admin_listener, opt.admin_listen, opt.admin_port);
            log.notice(
                "admin listening on "
                + (opt.admin_listen.find(':') != std::string::npos ? "[" + opt.admin_listen + "]" : opt.admin_listen)
                + ":" + std::to_string(admin_bound));
        }
        return port;
    }

    int listen(Listener &l, const std::string &host, int port)
    {
        const std::string where = host + ":" + std::to_string(port);
        beast::error_code ec;
        const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
        if (ec)
            throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        l.acceptor->open(endpoint.protocol(), ec);
        // No SO_REUSEPORT: a second instance on a taken port must fail to bind
        // rather than silently share it.
        if (!ec)
            l.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            l.acceptor->bind(endpoint, ec);
        if (!ec)
            l.acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
        asio::co_spawn(l.acceptor->get_executor(), accept_loop(l), asio::detached);
        return l.acceptor->local_endpoint().port();
    }

    asio::awaitable<void> accept_loop(Listener &l)
    {
        for (std::size_t next = 0;; ++next) {
            Worker &w = *workers[next % workers.size()];
            auto [ec, socket] = co_await l.acceptor->async_accept(w.ioc, use_tuple);
            if (stopping || !l.acceptor->is_open())
                co_return;
            if (ec) {
                // Out of descriptors or memory: wait a moment instead of spinning
                // on an accept that fails again at once.
                accept_errors.say("cannot accept a connection: " + ec.message());
                asio::steady_timer pause(l.acceptor->get_executor(), 50ms);
                co_await pause.async_wait(use_tuple);
                continue;
            }
            if (l.is_admin)
                admit_admin(std::move(socket), w);
            else
                admit(std::move(socket), w);
        }
    }

    void admit(tcp::socket socket, Worker &w)
    {
        beast::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec)
            return; // gone already
        const std::string raw = remote.address().to_string();
        std::string peer = text::canonical_address(raw).value_or(raw);
        // A trusted proxy carries many clients over its connections; only the
        // total applies to it.
        const bool per_address = opt.max_connections_per_address > 0 && !is_trusted(peer, opt.trusted_proxies);
        // Counted per IPv6 /64, as the rate limits are: one host routinely owns
        // a whole /64, and could otherwise take every connection.
        std::string key = per_address ? text::rate_key(peer) : std::string();
        if (open.load() >= opt.max_connections) {
            figures.refusals.add("max-connections");
            refusals.say("refused a connection from " + peer + ": " + std::to_string(opt.max_connections)
                         + " connections are open (--max-connections)");
            return;
        }
        if (per_address) {
            std::lock_guard lk(address_mu);
            std::size_t &n = per_address_open[key];
            if (n >= opt.max_connections_per_address) {
                figures.refusals.add("max-connections-per-address");
                refusals.say("refused a connection from " + peer + ": " + std::to_string(n)
                             + " connections from that address" + (key == peer ? "" : " block " + key)
                             + " are open (--max-connections-per-address)");
                return;
            }
            ++n;
        }
        ++open;
        figures.connections_open.add(1);
        socket.set_option(tcp::no_delay(true), ec); // or keep-alive clients wait on delayed ACKs
        asio::co_spawn(w.ioc, connection(std::move(socket), std::move(peer), std::move(key), w, public_listener),
                       asio::detached);
    }

    // The admin address is the operator's: a few connections of its own,
    // apart from the public caps, so that a flood on the public port never
    // keeps a scraper out.
    void admit_admin(tcp::socket socket, Worker &w)
    {
        beast::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec || admin_open.load() >= kMaxAdminConnections)
            return;
        ++admin_open;
        const std::string raw = remote.address().to_string();
        asio::co_spawn(
            w.ioc,
            connection(std::move(socket), text::canonical_address(raw).value_or(raw), kAdminKey, w, admin_listener),
            asio::detached);
    }

    // key: what the connection counts against, empty for none.
    void release(const std::string &key)
    {
        if (key == kAdminKey) {
            --admin_open;
            return;
        }
        --open;
        figures.connections_open.add(-1);
        if (key.empty())
            return;
        std::lock_guard lk(address_mu);
        auto it = per_address_open.find(key);
        if (it != per_address_open.end() && --it->second == 0)
            per_address_open.erase(it);
    }

    // --- one connection ------------------------------------------------------

    // What one connection carries from request to request.
    template<class Stream>
    struct Session
    {
        Session(Stream &st, const std::vector<Route> &r, const std::string &p, bool t, Tracked &tr,
                std::size_t buffer_max)
            : stream(st), routes(r), peer(p), trusted(t), tracked(tr), buffer(buffer_max)
        {}
        Stream &stream;
        const std::vector<Route> &routes; // the listener's
        const std::string &peer;
        bool trusted;
        Tracked &tracked;
        // Bounded: at most a header block and a read's worth of what follows.
        beast::flat_buffer buffer;
        std::string head; // the answer's status line and fields, reused
        Clock::time_point deadline, started;
        std::string_view path = "-";  // the request's, for the log; "-" before it is known
        const Route *route = nullptr; // once known
        auto &lowest() { return beast::get_lowest_layer(stream); }
        std::string_view have() const { return {static_cast<const char *>(buffer.data().data()), buffer.size()}; }
    };

    // Where a step leaves a request: on to the next step, refused with an
    // answer (after which the connection closes, its rest never read), or
    // gone (the peer left or a deadline passed) with nothing to answer.
    struct Step
    {
        enum Kind { go_on, refuse, gone } kind = go_on;
        Answer refusal;
    };
    static Step refused(Answer a) { return {Step::refuse, std::move(a)}; }
    // The request deadline passing is a refusal too, one without an answer.
    Step gone(const beast::error_code &ec)
    {
        if (ec == beast::error::timeout)
            figures.refusals.add("request-timeout");
        return {Step::gone, {}};
    }
    Step refused_or_gone(const beast::error_code &ec) { return is_refusal(ec) ? refused(refusal_for(ec)) : gone(ec); }

    asio::awaitable<void> connection(tcp::socket socket, std::string peer, std::string key, Worker &w,
                                     const Listener &l)
    {
        struct Held
        {
            Impl *impl;
            const std::string &key;
            Worker &w;
            std::list<Tracked *>::iterator at;
            ~Held()
            {
                w.connections.erase(at);
                impl->release(key);
            }
        };
        Tracked tracked;
        Held held{this, key, w, w.connections.insert(w.connections.end(), &tracked)};
        try {
            const bool trusted = !l.is_admin && is_trusted(peer, opt.trusted_proxies);
            if (tls && !l.is_admin) {
                TlsStream stream(std::move(socket), *tls);
                tracked.stop_waiting = [&stream] { beast::get_lowest_layer(stream).cancel(); };
                beast::get_lowest_layer(stream).expires_after(opt.request_timeout);
                auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
                if (ec)
                    co_return;
                Session<TlsStream> s(stream, *l.routes, peer, trusted, tracked, opt.max_header + kReadSize);
                if (co_await requests(s)) {
                    beast::get_lowest_layer(stream).expires_after(1s);
                    co_await stream.async_shutdown(use_tuple);
                }
            } else {
                beast::tcp_stream stream(std::move(socket));
                tracked.stop_waiting = [&stream] { stream.cancel(); };
                Session<beast::tcp_stream> s(stream, *l.routes, peer, trusted, tracked, opt.max_header + kReadSize);
                if (co_await requests(s))
                    co_await linger(stream);
            }
        } catch (const std::exception &e) {
            log.notice(std::string("connection failed: ") + e.what());
        }
    }

    // Serves requests one after the other, pipelined ones in order. Returns
    // whether the connection is to be closed politely (an answer was the
    // last thing sent), or is gone already.
    template<class Stream>
    asio::awaitable<bool> requests(Session<Stream> &s)
    {
        for (;;) {
            if (s.buffer.size() == 0 && !co_await wait_for_request(s))
                co_return false;
            // From the request's first byte, whatever the client's pace.
            s.deadline = Clock::now() + opt.request_timeout;
            s.lowest().expires_at(s.deadline);
            s.path = "-";
            s.route = nullptr;
            Parser parser;
            Step step = co_await read_header(s, parser);
            s.started = Clock::now();
            if (step.kind == Step::go_on)
                step = check_route(parser, s);
            if (step.kind == Step::go_on)
                step = co_await read_body(s, parser);
            if (step.kind == Step::gone)
                co_return false;
            if (step.kind == Step::refuse) {
                figures.refusals.add(step.refusal.outcome);
                co_await respond(s, parser.get(), step.refusal, false);
                co_return true;
            }
            Answer a = co_await call(*s.route->endpoint, request_of(s, parser));
            // Anything but a protocol answer ends the connection, as does stopping.
            const bool keep = parser.get().keep_alive() && a.status == 200 && !stopping;
            if (!co_await respond(s, parser.get(), a, keep))
                co_return false;
            if (!keep)
                co_return true;
        }
    }

    // Waits for the first byte of the next request.
    template<class Stream>
    asio::awaitable<bool> wait_for_request(Session<Stream> &s)
    {
        if (stopping)
            co_return false;
        // Idle connections are many; they keep no large buffer.
        if (s.buffer.capacity() > 4 * kReadSize)
            s.buffer.shrink_to_fit();
        s.tracked.idle = true;
        s.lowest().expires_after(opt.idle_timeout);
        auto [ec, n] = co_await s.stream.async_read_some(s.buffer.prepare(kReadSize), use_tuple);
        s.tracked.idle = false;
        if (ec)
            co_return false;
        s.buffer.commit(n);
        co_return true;
    }

    // Reads the request line and header fields whole, then parses them. The
    // parser needs the block whole in the buffer anyway; once it is there it
    // is looked at as sent, before the parser unfolds it, and its size, line
    // ends and request line are judged as soon as the bytes that decide them
    // have arrived.
    template<class Stream>
    asio::awaitable<Step> read_header(Session<Stream> &s, Parser &parser)
    {
        HeaderScan scan;
        for (;;) {
            scan_header(s.have(), opt.max_header, scan);
            if (scan.state != HeaderScan::incomplete)
                break;
            auto [ec, n] = co_await s.stream.async_read_some(s.buffer.prepare(kReadSize), use_tuple);
            if (ec)
                co_return gone(ec);
            s.buffer.commit(n);
        }
        switch (scan.state) {
        case HeaderScan::too_large: co_return refused(answer(431, "request header too large\n", "header-too-large"));
        case HeaderScan::bad_line_end: co_return refused(answer(400, "line ends must be CRLF\n", "bad-request"));
        case HeaderScan::bad_request_line:
            co_return refused(answer(400, "not an HTTP/1.x request line\n", "bad-request"));
        default: break;
        }
        const bool folded = has_folded_line(s.have().substr(0, scan.size - 2));
        // The block is whole and within --max-header already; the parser's own
        // count differs (it leaves the request line out of it).
        parser.header_limit(std::numeric_limits<std::uint32_t>::max());
        parser.body_limit(boost::none); // decided with the route
        auto [ec, n] = co_await http::async_read_header(s.stream, s.buffer, parser, use_tuple);
        if (ec)
            co_return refused_or_gone(ec);
        if (folded)
            co_return refused(answer(400, "folded header line\n", "bad-request"));
        co_return Step{};
    }

    // Which endpoint, and whether the method and framing suit it; all from
    // the header, before a byte of the body is read.
    template<class Stream>
    Step check_route(const Parser &parser, Session<Stream> &s) const
    {
        const std::string_view target = parser.get().target();
        s.path = target.substr(0, target.find('?')); // a query may hold anything
        s.route = route(s.routes, s.path);
        if (!s.route)
            return refused(answer(404, "not found\n", "not-found"));
        const auto method = parser.get().method();
        if (s.route->method == Route::Method::post ? method != http::verb::post
                                                   : method != http::verb::get && method != http::verb::head)
            return refused(answer(405,
                                  s.route->method == Route::Method::post ? "only POST is allowed here\n"
                                                                         : "only GET and HEAD are allowed here\n",
                                  "method-not-allowed"));
        if (auto problem = framing_problem(parser, opt.max_body))
            return refused(std::move(*problem));
        return {};
    }

    // The body, counted as it arrives, chunked or not: reading stops at the
    // first byte past --max-body.
    template<class Stream>
    asio::awaitable<Step> read_body(Session<Stream> &s, Parser &parser)
    {
        if (parser.is_done())
            co_return Step{};
        const auto &req = parser.get();
        // An HTTP/1.0 client knows no interim answers: its expectation is ignored.
        if (req.version() >= 11 && req.find(http::field::expect) != req.end()) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            s.lowest().expires_after(opt.write_timeout);
            auto [ec, n] = co_await asio::async_write(s.stream, asio::buffer(kContinue), use_tuple);
            if (ec)
                co_return gone(ec);
            s.lowest().expires_at(s.deadline);
        }
        parser.body_limit(opt.max_body);
        auto [ec, n] = co_await http::async_read(s.stream, s.buffer, parser, use_tuple);
        if (ec)
            co_return refused_or_gone(ec);
        co_return Step{};
    }

    // What the endpoint gets: the body, and the client's address, which is a
    // trusted proxy's word when the peer is one.
    template<class Stream>
    Request request_of(Session<Stream> &s, Parser &parser) const
    {
        Request request;
        if (s.trusted) {
            std::vector<std::string_view> forwarded;
            const auto &req = parser.get();
            for (auto [f, end] = req.equal_range("X-Forwarded-For"); f != end; ++f)
                forwarded.push_back(f->value());
            request.client = client_address(s.peer, forwarded, opt.trusted_proxies);
        } else {
            request.client = s.peer;
        }
        request.body = std::move(parser.get().body());
        return request;
    }

    asio::awaitable<Answer> call(Endpoint &endpoint, Request request)
    {
        Handled h;
        try {
            h = endpoint.handle(std::move(request));
        } catch (const std::exception &e) {
            log.notice(std::string("request failed: ") + e.what());
            co_return answer(500, "internal error\n", "internal-error");
        }
        if (h.now)
            co_return std::move(*h.now);
        // The work finishes on another thread; its answer comes back to this
        // connection's own.
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<> &, void(Answer)>(
            [&h](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                h.later([shared, ex](Answer a) {
                    asio::post(ex, [shared, a = std::move(a)]() mutable { std::move (*shared)(std::move(a)); });
                });
            },
            asio::use_awaitable);
    }

    // Writes the answer and logs it; false if the client did not take it.
    //
    // The status line and fields are written by hand into a buffer the
    // connection reuses: every answer is text/plain with a known length and
    // at most two more fields, so http::response<> and its serializer would
    // add a field container allocated per answer and a state machine that
    // have nothing to decide here (about 0.3 us an answer more, measured
    // alone). This is the one place answers are framed.
    template<class Stream>
    asio::awaitable<bool> respond(Session<Stream> &s, const http::request<http::string_body> &req, const Answer &a,
                                  bool keep)
    {
        std::string &head = s.head;
        head.clear();
        head += "HTTP/1.1 ";
        head += std::to_string(a.status);
        head += ' ';
        head += http::obsolete_reason(http::int_to_status(static_cast<unsigned>(a.status)));
        head += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";
        head += std::to_string(a.body.size());
        head += "\r\n";
        if (a.status == 405 && s.route)
            head += s.route->method == Route::Method::post ? "Allow: POST\r\n" : "Allow: GET, HEAD\r\n";
        if (!keep)
            head += "Connection: close\r\n";
        else if (req.version() < 11)
            head += "Connection: keep-alive\r\n";
        head += "\r\n";
        const bool body = req.method() != http::verb::head;
        const std::array<asio::const_buffer, 2> out{asio::buffer(head),
                                                    body ? asio::buffer(a.body) : asio::const_buffer()};
        s.lowest().expires_after(opt.write_timeout);
        auto [ec, n] = co_await asio::async_write(s.stream, out, use_tuple);
        const std::string_view method = req.method_string();
        const auto took = Clock::now() - s.started;
        log.request(method.empty() ? "-" : method, s.path.empty() ? "-" : s.path, a.status, a.outcome, took);
        count(s.route, a, took);
        if (ec == beast::error::timeout)
            figures.refusals.add("write-timeout");
        co_return !ec;
    }

    void count(const Route *r, const Answer &a, Clock::duration took)
    {
        const char *name = r ? r->name : "other";
        char status[8];
        const auto end = std::to_chars(status, status + sizeof status, a.status).ptr;
        figures.requests.add(name, std::string_view(status, static_cast<std::size_t>(end - status)), a.outcome);
        if (std::string_view(a.outcome) == "store-error")
            figures.store_errors.add(name);
        if (r && r->latency)
            r->latency->observe(std::chrono::duration<double>(took).count());
    }

    // After the last answer: no more writing, and whatever the client still
    // sends is read and dropped for a moment (never parsed), so that closing
    // with unread data does not reset the connection before the client has
    // read the answer.
    asio::awaitable<void> linger(beast::tcp_stream &stream)
    {
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec)
            co_return;
        stream.expires_after(1s);
        std::array<char, 2048> sink;
        for (std::size_t dropped = 0; dropped < (1u << 20);) {
            auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
            if (rec)
                break;
            dropped += n;
        }
    }

    // --- running and stopping ------------------------------------------------

    void serve()
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < workers.size(); ++i)
            threads.emplace_back([this, i] { run(*workers[i]); });
        run(*workers[0]);
        for (auto &t : threads)
            t.join();
    }

    void run(Worker &w)
    {
        for (;;) {
            try {
                w.ioc.run();
                return;
            } catch (const std::exception &e) {
                log.notice(std::string("I/O thread: ") + e.what());
            }
        }
    }

    void stop()
    {
        if (stopping.exchange(true))
            return;
        asio::post(workers[0]->ioc, [this] {
            beast::error_code ec;
            public_listener.acceptor->close(ec);
            admin_listener.acceptor->close(ec);
        });
        for (auto &w : workers)
            asio::post(w->ioc, [w = w.get()] {
                for (Tracked *c : w->connections)
                    if (c->idle)
                        c->stop_waiting();
                w->guard.reset(); // the thread ends once its last connection has
            });
    }

    static constexpr std::size_t kReadSize = 8192;

    HttpOptions opt;
    std::vector<Route> routes, admin_routes;
    RequestLog &log;
    metrics::Registry &figures = metrics::registry();
    Notices refusals, accept_errors;
    std::optional<asio::ssl::context> tls;
    std::vector<std::unique_ptr<Worker>> workers;
    Listener public_listener, admin_listener;
    int admin_bound = 0;
    std::atomic<std::size_t> admin_open{0};
    static constexpr std::size_t kMaxAdminConnections = 64;
    inline static const std::string kAdminKey = "(admin)"; // no address's key
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> open{0};
    std::mutex address_mu;
    std::unordered_map<std::string, std::size_t> per_address_open;
};

HttpServer::HttpServer(HttpOptions options, std::vector<Route> routes, std::vector<Route> admin_routes, RequestLog &log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(routes), std::move(admin_routes), log))
{}

HttpServer::~HttpServer() = default;

int HttpServer::bind() { return impl_->bind(); }

int HttpServer::admin_port() const { return impl_->admin_bound; }

void HttpServer::serve() { impl_->serve(); }

void HttpServer::stop() { impl_->stop(); }

} // namespace parvellan
