// The HTTP layer as an attacker meets it: exact body and header limits
// however a body is framed, the framings request smuggling relies on,
// compressed bodies, pipelining, slow and idle clients, connection caps and
// a stop at any moment. Raw bytes over real sockets against the program.
#include <signal.h>
#include <sys/resource.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "tests/service/harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const std::string kEvent = "A description long enough to pass";
const std::string kList = "/BlackShopService/GetALLBlackShop_V1.php";
const std::string kInsert = "/BlackShopService/InsertShopDetail.php";

std::string insert_body(const std::string &name, std::size_t size = 0)
{
    std::string body = form_encode({{"TyrantName", name},
                                    {"TyrantID", "ID"},
                                    {"TyrantEvent", kEvent},
                                    {"TyrantYear", "2021"},
                                    {"PassCode", kCode}});
    // A field the service ignores makes the body exactly `size` bytes.
    if (size > body.size() + 5)
        body += "&Pad=" + std::string(size - body.size() - 5, 'p');
    return body;
}

std::string list_body() { return form_encode({{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", kCode}}); }

std::string request(const std::string &path, const std::string &body, const std::string &headers = "")
{
    return "POST " + path + " HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n" + headers
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The one answer these bytes get on a connection of their own before the
// service closes it; status 0 unless there is exactly one.
Reply sole_reply(int port, const std::string &bytes)
{
    Raw raw(port);
    raw.send(bytes);
    auto replies = parse_replies(raw.read_until_close());
    return replies.size() == 1 ? replies[0] : Reply{};
}

std::string chunked(const std::string &body, std::size_t piece)
{
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string chunked_request(const std::string &path, const std::string &body, std::size_t piece = 1000)
{
    return "POST " + path
        + " HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Transfer-Encoding: chunked\r\n\r\n"
        + chunked(body, piece);
}

std::vector<std::string> names(Service &svc)
{
    std::vector<std::string> out;
    for (auto &r : parse_list(svc.list("", 1).body))
        out.push_back(r.at("TyrantName:"));
    return out;
}

std::vector<std::string> flags(std::vector<std::string> more = {})
{
    std::vector<std::string> f = {"--min-interval", "0", "--daily-limit", "0", "--page-size", "1000"};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// Sends a request body of `total` bytes while answers are read, as a client
// that does not wait for them would.
struct Flood
{
    std::string answer;
    std::size_t sent = 0;
};
Flood flood(int port, const std::string &head, std::size_t total, bool chunks)
{
    Raw raw(port);
    raw.send(head);
    Flood f;
    std::thread sender([&] {
        const std::string piece(1 << 20, 'a');
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        const std::string framed = chunks ? size + piece + "\r\n" : piece;
        while (f.sent < total && raw.send(framed))
            f.sent += piece.size();
    });
    f.answer = raw.read_until_close(10s);
    shutdown(raw.fd(), SHUT_RDWR);
    sender.join();
    return f;
}

void body_limits()
{
    Service svc(env().new_database(), flags()); // the default --max-body, 16384
    struct Case
    {
        const char *framing;
        std::size_t size;
        int status;
    };
    const std::vector<Case> cases = {
        {"length", 16384, 200},  {"length", 16385, 413}, {"chunked", 16384, 200},
        {"chunked", 16385, 413}, {"length", 9000, 200}, // past the old library's hidden cap of 8192
    };
    std::vector<std::string> stored;
    int n = 0;
    for (const auto &c : cases) {
        const std::string name = std::string("LIMIT ") + c.framing + " " + std::to_string(++n);
        const std::string body = insert_body(name, c.size);
        CHECK_EQ(body.size(), c.size);
        Raw raw(svc.port());
        raw.send(std::string(c.framing) == "chunked" ? chunked_request(kInsert, body) : request(kInsert, body));
        // One answer; after a refusal the connection is closed, the list
        // behind it never read.
        raw.send(request(kList, list_body()));
        if (c.status == 200) {
            CHECK_EQ(raw.read_reply().body, std::string("OK"));
            CHECK_EQ(raw.read_reply().status, 200);
            stored.insert(stored.begin(), name);
        } else {
            auto replies = parse_replies(raw.read_until_close());
            CHECK_EQ(replies.size(), 1u);
            CHECK(!replies.empty() && replies[0].status == c.status);
        }
    }
    CHECK(names(svc) == stored);

    // A huge chunked body is refused as soon as the running total passes the
    // limit, not once it has all arrived.
    auto f = flood(svc.port(), "POST " + kInsert + " HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
                   std::size_t(256) << 20, true);
    auto replies = parse_replies(f.answer);
    CHECK(replies.size() == 1 && replies[0].status == 413);
    CHECK(f.sent < (std::size_t(64) << 20));
    CHECK(names(svc) == stored);
}

// A list request whose request line and header block (up to the empty line
// that ends it) are exactly `size` bytes, padded in the request line, in one
// field or over many fields.
std::string head_of_size(const std::string &shape, std::size_t size)
{
    const std::string body = list_body();
    const std::string fixed = "Host: t\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    std::string query, fields;
    auto head = [&] { return "POST " + kList + query + " HTTP/1.1\r\n" + fixed + fields + "\r\n"; };
    if (shape == "request line") {
        query = "?";
        query += std::string(size - head().size(), 'q');
    } else if (shape == "one field") {
        fields = "X-Pad: \r\n";
        fields.insert(7, std::string(size - head().size(), 'a'));
    } else {
        for (int i = 0; head().size() + 64 < size; ++i)
            fields += "X-" + std::to_string(i) + ": v\r\n";
        fields += "X-Last: \r\n";
        fields.insert(fields.size() - 2, std::string(size - head().size(), 'a'));
    }
    const std::string h = head();
    CHECK_EQ(h.size(), size);
    return h + body;
}

void header_limits()
{
    Service svc(env().new_database(), flags({"--max-header", "4096"}));
    struct Case
    {
        std::string what;
        std::string bytes;
        int status;
    };
    std::vector<Case> cases;
    // Exact for every shape: the limit is served, a byte more is not.
    for (const std::string shape : {"request line", "one field", "many fields"}) {
        cases.push_back({shape + " at the limit", head_of_size(shape, 4096), 200});
        cases.push_back({shape + " a byte over", head_of_size(shape, 4097), 431});
    }
    const std::string many = [] {
        std::string s;
        for (int i = 0; i < 800; ++i)
            s += "X-" + std::to_string(i) + ": v\r\n";
        return s;
    }();
    cases.push_back({"one long field",
                     "POST " + kList + " HTTP/1.1\r\nHost: t\r\nX-Pad: " + std::string(5000, 'a') + "\r\n\r\n", 431});
    cases.push_back({"many fields", "POST " + kList + " HTTP/1.1\r\nHost: t\r\n" + many + "\r\n", 431});
    cases.push_back(
        {"long request line", "POST " + kList + "?" + std::string(5000, 'q') + " HTTP/1.1\r\nHost: t\r\n\r\n", 431});
    cases.push_back(
        {"never ending field", "POST " + kList + " HTTP/1.1\r\nHost: t\r\nX-Pad: " + std::string(100000, 'a'), 431});
    cases.push_back({"never ending request line", "POST /" + std::string(100000, 'a'), 431});
    // Lines HTTP/1.x cannot parse are answered at once, not held until the
    // request deadline waiting for a header block that never comes.
    cases.push_back({"an HTTP/0.9 request", "GET /\r\n", 400});
    cases.push_back({"bare LF line ends", "GET / HTTP/1.1\nHost: t\n\n", 400});
    cases.push_back({"one bare LF among the fields", "POST " + kList + " HTTP/1.1\r\nHost: t\nX-A: b\r\n", 400});
    cases.push_back({"a bare LF after the request line", "POST " + kList + " HTTP/1.1\n", 400});
    cases.push_back({"an empty line first", "\r\nPOST " + kList + " HTTP/1.1\r\n", 400});
    cases.push_back({"no target", "POST  HTTP/1.1\r\n", 400});
    cases.push_back({"a version that is no version", "POST " + kList + " HTTP/one\r\n", 400});
    cases.push_back({"a space in the method", "PO ST " + kList + " HTTP/1.1\r\n", 400});
    cases.push_back({"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 13), 400});
    for (const auto &c : cases) {
        std::cout << "   " << c.what << std::endl;
        const Reply r = sole_reply(svc.port(), c.bytes);
        CHECK_EQ(r.status, c.status);
        if (c.status == 200)
            CHECK_EQ(r.body, "No rows");
    }
}

void smuggling()
{
    Service svc(env().new_database(), flags({"--max-body", "1024"}));
    const std::string body = insert_body("VISIBLE");
    const std::string n = std::to_string(body.size());
    const std::string start = "POST " + kInsert + " HTTP/1.1\r\nHost: t\r\n";
    struct Case
    {
        const char *what;
        std::string bytes;
        std::set<int> status;
    };
    const std::vector<Case> cases = {
        {"two differing lengths", start + "Content-Length: " + n + "\r\nContent-Length: 5\r\n\r\n" + body, {400}},
        {"two equal lengths", start + "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n\r\n" + body, {400}},
        {"a list of lengths", start + "Content-Length: " + n + ", " + n + "\r\n\r\n" + body, {400}},
        {"a signed length", start + "Content-Length: +" + n + "\r\n\r\n" + body, {400}},
        {"a length and more", start + "Content-Length: " + n + "x\r\n\r\n" + body, {400}},
        {"a length and chunked",
         start + "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body, 50),
         {400}},
        {"chunked and a length",
         start + "Transfer-Encoding: chunked\r\nContent-Length: " + n + "\r\n\r\n" + chunked(body, 50),
         {400}},
        {"chunked twice",
         start + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body, 50),
         {400}},
        {"chunked, then more", start + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked(body, 50), {400}},
        {"gzip, then chunked", start + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(body, 50), {400}},
        {"a coding that is not chunked", start + "Transfer-Encoding: xchunked\r\n\r\n" + chunked(body, 50), {400}},
        {"chunked from HTTP/1.0",
         "POST " + kInsert + " HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body, 50),
         {400}},
        {"space before the colon", start + "Transfer-Encoding : chunked\r\n\r\n" + chunked(body, 50), {400}},
        {"a folded line", start + "Content-Length: 1\r\n " + n + "\r\n\r\n" + body, {400}},
        {"a folded Transfer-Encoding", start + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked(body, 50), {400}},
        {"a folded field of no weight", start + "X-A: a\r\n\tb\r\nContent-Length: " + n + "\r\n\r\n" + body, {400}},
        {"a bad chunk size", start + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n", {400}},
        {"a chunk size past 64 bits",
         start + "Transfer-Encoding: chunked\r\n\r\n10000000000000000000\r\n" + body,
         {400, 413}},
        {"a chunk without its line end", start + "Transfer-Encoding: chunked\r\n\r\n5\r\nabcdefgh\r\n0\r\n\r\n", {400}},
        {"a NUL in a field",
         start + "X-A: a" + std::string(1, '\0') + "b\r\nContent-Length: " + n + "\r\n\r\n" + body,
         {400}},
        {"a malformed request line",
         "POST " + kInsert + " HTTP/1.1 x\r\nContent-Length: " + n + "\r\n\r\n" + body,
         {400}},
        {"no version", "POST " + kInsert + "\r\nContent-Length: " + n + "\r\n\r\n" + body, {400}},
        // The body of a refused request is never read as requests of its own.
        {"too large, a request inside", start + "Content-Length: 2000\r\nConnection: close\r\n\r\n", {413}},
        {"too large chunked, a request inside",
         start + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::string(1100, 'x'), 1100),
         {413}},
    };
    int i = 0;
    for (const auto &c : cases) {
        std::cout << "   " << c.what << std::endl;
        Raw raw(svc.port());
        // What follows the attempt on the same connection: a report that must
        // never be stored, and a list request that must never be answered.
        const std::string hidden = request(kInsert, insert_body("SMUGGLED " + std::to_string(++i)));
        raw.send(c.bytes + hidden + request(kList, list_body()));
        auto replies = parse_replies(raw.read_until_close());
        CHECK_EQ(replies.size(), 1u);
        if (!replies.empty()) {
            if (!c.status.count(replies[0].status))
                std::cerr << "   status " << replies[0].status << std::endl;
            CHECK(c.status.count(replies[0].status) == 1);
            auto conn = replies[0].headers.find("connection");
            CHECK(conn != replies[0].headers.end() && conn->second == "close");
        }
    }
    for (auto &name : names(svc))
        CHECK(name.rfind("SMUGGLED", 0) != 0);
    CHECK(svc.log().find("SMUGGLED") == std::string::npos);
}

std::string gzip_of_zeros(std::size_t size)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    for (std::size_t done = 0; done <= size; done += zeros.size()) {
        const bool last = done + zeros.size() > size;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
        if (last)
            break;
    }
    deflateEnd(&z);
    return out;
}

// Forms an attacker writes: thousands of fields for the decoder to compare,
// and repeated names, of which the first counts.
void hostile_forms()
{
    Service svc(env().new_database(), flags());
    auto fields = [](std::size_t n, const std::string &prefix) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += "&" + prefix + std::to_string(i) + "=";
        return s;
    };
    const std::string list = list_body();
    const std::string wrong = form_encode({{"PassCode", "wrong"}});
    struct Case
    {
        const char *what;
        std::string path, body;
        int status;
        std::string answer; // for 200
    };
    const std::vector<Case> cases = {
        {"4,100 distinct keys", kList, list + fields(4100 - 3, "k").substr(0, 16000), 400, ""},
        {"4,100 repeats of one key", kList,
         list +
             [] {
                 std::string s;
                 for (int i = 0; i < 4100; ++i)
                     s += "&k=";
                 return s;
             }(),
         400, ""},
        {"the most fields allowed", kList, list + fields(64 - 3, "k"), 200, "No rows"},
        {"one field too many", kList, list + fields(64 - 2, "k"), 400, ""},
        {"empty parts do not count", kList, list + std::string(5000, '&'), 200, "No rows"},
        {"a wrong code after the right one", kList, list + "&" + wrong, 200, "No rows"},
        {"a wrong code before the right one", kList, wrong + "&" + list, 403, ""},
        {"a malformed escape in a repeat", kList, list + "&PassCode=%zz", 400, ""},
        {"an insert of many fields", kInsert, insert_body("MANY FIELDS") + fields(100, "k"), 400, ""},
        {"an insert's repeats", kInsert, insert_body("FIRST NAME") + "&TyrantName=SECOND+NAME", 200, "OK"},
    };
    for (const auto &c : cases) {
        std::cout << "   " << c.what << std::endl;
        CHECK(c.body.size() <= 16384);
        const Reply r = sole_reply(svc.port(), request(c.path, c.body, "Connection: close\r\n"));
        CHECK_EQ(r.status, c.status);
        if (c.status == 200)
            CHECK_EQ(r.body, c.answer);
    }
    CHECK(names(svc) == std::vector<std::string>{"FIRST NAME"});
}

void compressed_bodies_and_memory()
{
    Service svc(env().new_database(), flags());
    const long before = peak_rss_kb(svc.pid());
    const std::string bomb = gzip_of_zeros(std::size_t(1) << 30); // 1 GiB of zeros in about 1 MB
    CHECK(bomb.size() < (2u << 20));
    for (const std::string coding : {"gzip", "br", "deflate", "GZIP", "identity, gzip"}) {
        CHECK_EQ(sole_reply(svc.port(),
                            request(kInsert, coding == "gzip" ? bomb.substr(0, 16000) : std::string(500, 'z'),
                                    "Content-Encoding: " + coding + "\r\n"))
                     .status,
                 415);
    }
    {
        Raw raw(svc.port());
        raw.send(request(kInsert, insert_body("PLAIN"), "Content-Encoding: identity\r\n"));
        CHECK_EQ(raw.read_reply().body, std::string("OK"));
    }
    // Bombs and floods in parallel, none of them held in memory.
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            Raw raw(svc.port());
            raw.send("POST " + kInsert
                     + " HTTP/1.1\r\nHost: t\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                     + chunked(bomb, 65536));
            raw.read_until_close();
        });
        clients.emplace_back([&] {
            flood(svc.port(), "POST " + kInsert + " HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
                  std::size_t(256) << 20, true);
        });
    }
    for (auto &c : clients)
        c.join();
    const long after = peak_rss_kb(svc.pid());
    std::cout << "   peak memory " << before / 1024 << " MB at start, " << after / 1024 << " MB after" << std::endl;
    CHECK(after - before < 64 * 1024);
    CHECK(names(svc) == std::vector<std::string>{"PLAIN"});
}

void pipelining()
{
    Service svc(env().new_database(), flags());
    {
        Raw raw(svc.port());
        raw.send(request(kList, list_body()) + request(kInsert, insert_body("PIPED"))
                 + chunked_request(kList, list_body(), 7));
        const Reply listed = raw.read_reply(), stored = raw.read_reply(), relisted = raw.read_reply();
        CHECK_EQ(listed.body, "No rows");
        CHECK_EQ(stored.body, "OK");
        CHECK(relisted.body.rfind("TyrantNo:", 0) == 0 && relisted.body.find("PIPED") != std::string::npos);
    }
    {
        // A request that asks to close is the last one read.
        Raw raw(svc.port());
        raw.send(request(kList, list_body(), "Connection: close\r\n") + request(kInsert, insert_body("AFTER CLOSE")));
        auto replies = parse_replies(raw.read_until_close());
        CHECK_EQ(replies.size(), 1u);
    }
    {
        // A client that asks before sending its body gets to send it, or not.
        Raw raw(svc.port());
        const std::string body = insert_body("EXPECTED");
        raw.send("POST " + kInsert + " HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: "
                 + std::to_string(body.size()) + "\r\n\r\n");
        CHECK_EQ(raw.read_reply().status, 100);
        raw.send(body);
        CHECK_EQ(raw.read_reply().body, std::string("OK"));
        Raw big(svc.port());
        big.send("POST " + kInsert + " HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 99999\r\n\r\n");
        auto replies = parse_replies(big.read_until_close());
        CHECK(replies.size() == 1 && replies[0].status == 413);
        // HTTP/1.0 has no interim answers: the one answer is the last.
        Raw old(svc.port());
        const std::string old_body = insert_body("EXPECTED TOO");
        old.send("POST " + kInsert + " HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: "
                 + std::to_string(old_body.size()) + "\r\n\r\n" + old_body);
        const std::string answered = old.read_until_close(1s);
        CHECK(answered.find(" 100 ") == std::string::npos);
        replies = parse_replies(answered);
        CHECK(replies.size() == 1 && replies[0].body == "OK");
    }
    CHECK(names(svc) == (std::vector<std::string>{"EXPECTED TOO", "EXPECTED", "PIPED"}));
}

void forwarded_for()
{
    Service svc(env().new_database(), flags({"--trusted-proxy", "127.0.0.1"}));
    Raw raw(svc.port());
    // The proxy appends to the last line; the first ones are the client's word.
    raw.send(request(kInsert, insert_body("PROXIED"),
                     "X-Forwarded-For: 192.0.2.1\r\nX-Forwarded-For: 192.0.2.2, 198.51.100.7\r\n"));
    CHECK_EQ(raw.read_reply().status, 200);
    auto recs = parse_list(svc.list("", 1).body);
    CHECK(recs.size() == 1 && recs[0].at("EstablishedIP:") == "198.51.*.*");
}

void raise_fd_limit()
{
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
}

// A request answered on the connection: it was admitted, is open, and
// stays open for the next (keep-alive).
bool answered_on(Raw &raw) { return raw.send(request(kList, list_body())) && raw.read_reply().status == 200; }

// How many of these connections the service has neither answered nor
// closed: nothing has come on them.
std::size_t unanswered(const std::vector<std::unique_ptr<Raw>> &connections)
{
    std::vector<pollfd> polled;
    for (const auto &c : connections)
        polled.push_back({c->fd(), POLLIN, 0});
    if (::poll(polled.data(), polled.size(), 0) < 0)
        return 0;
    return static_cast<std::size_t>(
        std::count_if(polled.begin(), polled.end(), [](const pollfd &p) { return p.revents == 0; }));
}

void slow_and_idle_clients()
{
    using Clock = std::chrono::steady_clock;
    raise_fd_limit();
    constexpr auto kRequest = 2000ms, kIdle = 3000ms;
    Service svc(env().new_database(),
                flags({"--max-connections-per-address", "0", "--request-timeout-ms", std::to_string(kRequest.count()),
                       "--idle-timeout-ms", std::to_string(kIdle.count())}));
    CHECK_EQ(svc.insert("ORDINARY", "ID", kEvent).body, "OK");
    const int n = 1000;
    const auto opened = Clock::now();
    std::vector<std::unique_ptr<Raw>> trickling, idle;
    for (int i = 0; i < n; ++i) {
        trickling.push_back(std::make_unique<Raw>(svc.port()));
        idle.push_back(std::make_unique<Raw>(svc.port()));
    }
    // A header byte to each trickling connection every 200 ms, never all of
    // it: the pace of the slow client, not a wait for the service.
    const auto first_byte = Clock::now();
    std::atomic<bool> done{false};
    std::promise<void> first_round;
    std::thread trickler([&] {
        const std::string head = "POST " + kList + " HTTP/1.1\r\nHost: t\r\nX-Pad: " + std::string(10000, 'a');
        for (std::size_t at = 0; !done; at = (at + 1) % head.size()) {
            for (auto &t : trickling)
                ::send(t->fd(), head.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (at == 0)
                first_round.set_value();
            std::this_thread::sleep_for(200ms);
        }
    });
    first_round.get_future().wait();
    // Connections are admitted in the order they came: these lists' come
    // after all of the slow and idle ones, and are answered while the service
    // still holds every one of those (how fast is the benchmarks' question).
    for (int i = 0; i < 3; ++i) {
        auto r = svc.list("", 1);
        CHECK_EQ(r.status, 200);
        CHECK(r.body.find("ORDINARY") != std::string::npos);
        CHECK_EQ(unanswered(trickling), trickling.size());
        CHECK_EQ(unanswered(idle), idle.size());
    }
    // Cut off at the request deadline, however steadily they send, and
    // closed once idle for long enough; never before (a bound the machine's
    // pace cannot break: the service's clocks start after these).
    struct Ended
    {
        std::vector<std::unique_ptr<Raw>> &connections;
        Clock::time_point not_before;
    };
    for (const Ended &e : {Ended{trickling, first_byte + kRequest}, Ended{idle, opened + kIdle}}) {
        int closed = 0, early = 0;
        for (auto &c : e.connections) {
            closed += c->closed_within(60s);
            early += Clock::now() < e.not_before;
        }
        CHECK_EQ(closed, n);
        CHECK_EQ(early, 0);
    }
    done = true;
    trickler.join();
    CHECK_EQ(svc.list("", 1).status, 200);
}

// How many lines of the log say `text`.
std::size_t lines_with(const std::string &log, const std::string &text)
{
    std::size_t lines = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++lines;
    return lines;
}

void connection_caps()
{
    {
        Service svc(env().new_database(), flags({"--max-connections-per-address", "5"}));
        std::vector<std::unique_ptr<Raw>> held;
        for (int i = 0; i < 5; ++i) {
            held.push_back(std::make_unique<Raw>(svc.port()));
            CHECK(answered_on(*held.back()));
        }
        Raw over(svc.port());
        CHECK(over.closed_within(10s));
        for (auto &h : held)
            CHECK(answered_on(*h));
        // One leaves, and the service closes its side (which it does just
        // before it counts the place free: a moment's retry covers that).
        shutdown(held.back()->fd(), SHUT_WR);
        CHECK(held.back()->closed_within(10s));
        held.pop_back();
        int status = 0;
        for (const auto until = std::chrono::steady_clock::now() + 10s;
             status != 200 && std::chrono::steady_clock::now() < until;)
            status = svc.list("", 1).status;
        CHECK_EQ(status, 200); // the freed place is taken again
        CHECK(svc.log_shows("(--max-connections-per-address)", 10s));
    }
    {
        Service svc(env().new_database(), flags({"--max-connections", "8", "--max-connections-per-address", "0"}));
        std::vector<std::unique_ptr<Raw>> held;
        for (int i = 0; i < 8; ++i) {
            held.push_back(std::make_unique<Raw>(svc.port()));
            CHECK(answered_on(*held.back()));
        }
        // A flood past the cap: each closed at once, the log told once a
        // second at most (the window itself is the core test's).
        const auto flood = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<Raw>> over;
        for (int i = 0; i < 50; ++i)
            over.push_back(std::make_unique<Raw>(svc.port()));
        for (auto &o : over)
            CHECK(o->closed_within(10s));
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - flood);
        CHECK(svc.log_shows("(--max-connections)", 10s));
        const std::size_t lines = lines_with(svc.log(), "(--max-connections)");
        CHECK(lines >= 1 && lines <= 1 + static_cast<std::size_t>(seconds.count()));
    }
    {
        // A trusted proxy carries many clients: only the total applies to it.
        Service svc(env().new_database(),
                    flags({"--max-connections-per-address", "2", "--trusted-proxy", "127.0.0.1"}));
        std::vector<std::unique_ptr<Raw>> held;
        for (int i = 0; i < 5; ++i)
            held.push_back(std::make_unique<Raw>(svc.port()));
        for (auto &h : held)
            CHECK(answered_on(*h));
    }
}

std::string get(int port, const std::string &path, const std::string &method = "GET")
{
    Raw raw(port);
    raw.send(method + " " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    return raw.read_until_close();
}

Reply get_reply(int port, const std::string &path)
{
    return sole_reply(port, "GET " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
}

// Liveness and readiness without the access code, also while the store is
// still opening (held here by a lock, as a long migration would hold it),
// and figures that tell nothing of entries, addresses or the code.
void probes_and_metrics()
{
    const std::string db = env().new_database();
    sqlite3 *lock = nullptr;
    CHECK(sqlite3_open(db.substr(7).c_str(), &lock) == SQLITE_OK);
    CHECK(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK);
    std::vector<std::string> args
        = {"--port",       "0", "--database",        db,     "--access-code-file", Service::code_file(),
           "--admin-port", "0", "--busy-timeout-ms", "60000"};
    for (const auto &f : flags())
        args.push_back(f);
    auto svc = std::make_unique<Service>(Service::Exactly{args});
    // The port answers before the store is open, from the line that says so.
    const std::string bound = "probes answering on 127.0.0.1:";
    CHECK(svc->log_shows(bound, 60s));
    const std::string log_so_far = svc->log();
    const auto said = log_so_far.find(bound);
    if (said == std::string::npos)
        return;
    const int port = std::stoi(log_so_far.substr(said + bound.size()));
    auto replies = parse_replies(get(port, "/healthz"));
    CHECK(replies.size() == 1 && replies[0].status == 200 && replies[0].body == "ok\n");
    auto ready = get_reply(port, "/readyz");
    CHECK_EQ(ready.status, 503);
    CHECK_EQ(ready.body, "starting\n");
    {
        Raw raw(port);
        raw.send(request(kList, list_body()));
        replies = parse_replies(raw.read_until_close());
        CHECK(replies.size() == 1 && replies[0].status == 503);
    }
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    svc->listening();
    CHECK_EQ(svc->port(), port);
    ready = get_reply(port, "/readyz");
    CHECK_EQ(ready.status, 200);
    CHECK_EQ(ready.body, "ready\n");
    CHECK_EQ(svc->insert("LEAKCHECK SHOP", "LEAKCHECK ID", kEvent, "2021", "", kCode).body, "OK");
    CHECK_EQ(svc->list("LEAKCHECK", 1).status, 200);
    CHECK_EQ(svc->list("", 1).body.find("TyrantNo:"), 0u);
    CHECK_EQ(get_reply(port, "/no-such-secret-path").status, 404);

    struct Case
    {
        const char *what;
        std::string method, path;
        int status;
    };
    // The figures are on the admin port only; the probes on both.
    const std::string log = svc->log();
    const auto at = log.find("admin listening on 127.0.0.1:");
    CHECK(at != std::string::npos);
    if (at == std::string::npos)
        return;
    const int admin = std::stoi(log.substr(at + std::strlen("admin listening on 127.0.0.1:")));
    const std::vector<std::pair<int, Case>> cases = {
        {port, {"no figures on the public port", "GET", "/metrics", 404}},
        {port, {"a probe takes no POST", "POST", "/healthz", 405}},
        {admin, {"alive on the admin port", "GET", "/healthz", 200}},
        {admin, {"ready on the admin port", "GET", "/readyz", 200}},
        {admin, {"no register on the admin port", "POST", kList, 404}},
    };
    for (const auto &[to, c] : cases) {
        std::cout << "   " << c.what << std::endl;
        auto r = parse_replies(get(to, c.path, c.method));
        CHECK(r.size() == 1 && r[0].status == c.status);
        if (c.status == 405)
            CHECK(r.size() == 1 && r[0].headers.count("allow") && r[0].headers.find("allow")->second == "GET, HEAD");
    }
    const std::string head = get(port, "/healthz", "HEAD");
    CHECK(head.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && head.size() >= 4 && head.substr(head.size() - 4) == "\r\n\r\n");

    const Reply metrics = get_reply(admin, "/metrics");
    CHECK_EQ(metrics.status, 200);
    for (const std::string line :
         {"parvellan_http_requests_total{endpoint=\"insert\",status=\"200\",outcome=\"ok\"} 1\n",
          "parvellan_http_requests_total{endpoint=\"list\",status=\"503\",outcome=\"not-ready\"} 1\n",
          "parvellan_http_requests_total{endpoint=\"readyz\",status=\"503\",outcome=\"not-ready\"} 1\n",
          "parvellan_http_requests_total{endpoint=\"other\",status=\"404\",outcome=\"not-found\"} 3\n",
          "parvellan_refusals_total{cause=\"not-found\"} 3\n",
          "parvellan_refusals_total{cause=\"max-connections\"} 0\n",
          "parvellan_store_errors_total{endpoint=\"insert\"} 0\n", "parvellan_insert_queue_depth 0\n",
          "parvellan_insert_batch_size_count 1\n", "parvellan_request_duration_seconds_count{endpoint=\"list\"} 3\n",
          "parvellan_request_duration_seconds_count{endpoint=\"insert\"} 1\n", "parvellan_ready 1\n"}) {
        if (metrics.body.find(line) == std::string::npos)
            ::harness::fail(__FILE__, __LINE__, "no line " + line);
    }
    // Closed connections linger for a moment after their last answer: only
    // that the gauge is there is certain.
    CHECK(metrics.body.find("\nparvellan_connections_open ") != std::string::npos);
    for (const std::string &secret : {kCode, std::string("LEAKCHECK"), std::string("127.0.0"),
                                      std::string("/BlackShop"), std::string("no-such-secret")})
        CHECK(metrics.body.find(secret) == std::string::npos);
}

void stop_at_any_moment()
{
    const std::string db = env().new_database();
    for (int i = 0; i < 20; ++i) {
        Service svc(db);
        svc.kill(SIGTERM);
        const auto status = svc.wait_for(5s);
        CHECK(status && *status == 0);
        if (!status)
            svc.kill(SIGKILL);
    }
    // Idle connections are closed; a request on its way is answered.
    Service svc(db, flags());
    Raw idle(svc.port());
    Raw busy(svc.port());
    // Asked to go on with the body, the request is on its way: the service
    // has read its header (and the idle connection, accepted before it, is
    // waiting for one).
    const std::string body = insert_body("IN FLIGHT");
    busy.send("POST " + kInsert + " HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: "
              + std::to_string(body.size()) + "\r\n\r\n");
    CHECK_EQ(busy.read_reply().status, 100);
    busy.send(body.substr(0, body.size() - 10));
    svc.kill(SIGTERM);
    CHECK(idle.closed_within(10s));
    busy.send(body.substr(body.size() - 10));
    auto replies = parse_replies(busy.read_until_close());
    CHECK(replies.size() == 1 && replies[0].body == "OK");
    const auto status = svc.wait_for(5s);
    CHECK(status && *status == 0);
    Service again(db, flags());
    CHECK(names(again) == std::vector<std::string>{"IN FLIGHT"});
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv,
               {{"body limits", body_limits},
                {"header limits", header_limits},
                {"smuggling", smuggling},
                {"hostile forms", hostile_forms},
                {"compressed bodies and memory", compressed_bodies_and_memory},
                {"pipelining", pipelining},
                {"forwarded for", forwarded_for},
                {"slow and idle clients", slow_and_idle_clients},
                {"connection caps", connection_caps},
                {"probes and metrics", probes_and_metrics},
                {"stop at any moment", stop_at_any_moment}});
}
