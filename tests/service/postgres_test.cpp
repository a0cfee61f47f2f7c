// What only the PostgreSQL store has: sessions that the server may end at
// any moment, and service instances that commit side by side.
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/service/harness.h"

using namespace harness;

namespace {

const std::string kEvent = "A description long enough to pass";

// The test's own connection to a service's database.
class Db
{
public:
    explicit Db(const std::string &uri) : c_(PQconnectdb(uri.c_str()))
    {
        if (PQstatus(c_) != CONNECTION_OK)
            throw std::runtime_error(std::string("connect: ") + PQerrorMessage(c_));
    }
    ~Db() { PQfinish(c_); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    // The first value of the first row, or "" when there is none.
    std::string exec(const std::string &sql)
    {
        PGresult *r = PQexec(c_, sql.c_str());
        const auto st = PQresultStatus(r);
        const std::string m = PQerrorMessage(c_);
        std::string v = st == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            throw std::runtime_error(sql + ": " + m);
        return v;
    }

private:
    PGconn *c_;
};

// A TCP relay between a service and its database server, which can cut
// the connection that carries a report batch: before the call reaches the
// server, or once the server has answered it (and so committed it) but
// before the answer reaches the service.
class Relay
{
public:
    enum class Cut { Call, Answer };

    explicit Relay(const std::string &database)
    {
        PQconninfoOption *opts = PQconninfoParse(database.c_str(), nullptr);
        for (auto *o = opts; o && o->keyword; ++o)
            if (std::string(o->keyword) == "port" && o->val)
                server_port_ = std::stoi(o->val);
        PQconninfoFree(opts);
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(listen_, 64) != 0
            || ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("relay: cannot listen");
        port_ = ntohs(a.sin_port);
        uri_ = database;
        const std::string from = ":" + std::to_string(server_port_) + "/";
        uri_.replace(uri_.find(from), from.size(), ":" + std::to_string(port_) + "/");
        acceptor_ = std::thread([this] { accept_all(); });
    }
    ~Relay()
    {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        for (auto &t : pumps_)
            t.join();
        ::close(listen_);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // The database's URI through the relay.
    const std::string &uri() const { return uri_; }
    // The next report calls are cut these ways, one each.
    void cut(const std::vector<Cut> &next)
    {
        std::lock_guard lk(mu_);
        cuts_.assign(next.begin(), next.end());
    }

private:
    void accept_all()
    {
        for (;;) {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0 || stop_) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(server_port_));
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            std::lock_guard lk(mu_);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
        }
    }

    // Whether this call is to be cut, and how.
    std::optional<Cut> take_cut()
    {
        std::lock_guard lk(mu_);
        if (cuts_.empty())
            return std::nullopt;
        const Cut c = cuts_.front();
        cuts_.pop_front();
        return c;
    }

    void pump(int client, int server)
    {
        bool drop_answer = false;
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0)
                    break;
                std::optional<Cut> cut;
                if (std::string_view(buf, static_cast<std::size_t>(n)).find("parvellan_report_batch")
                    != std::string_view::npos)
                    cut = take_cut();
                if (cut == Cut::Call)
                    break;
                drop_answer = drop_answer || cut == Cut::Answer;
                if (::write(server, buf, static_cast<std::size_t>(n)) != n)
                    break;
            }
            if (p[1].revents) {
                const ssize_t n = ::read(server, buf, sizeof buf);
                if (n <= 0 || drop_answer || ::write(client, buf, static_cast<std::size_t>(n)) != n)
                    break;
            }
        }
        ::close(client);
        ::close(server);
    }

    int server_port_ = 0, port_ = 0, listen_ = -1;
    std::string uri_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::deque<Cut> cuts_;
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
};

// A report whose connection to the database breaks on the way is answered
// for what the database holds: OK exactly when it was stored, once. A call
// that never reached the server is sent again, once; one the server
// committed is not.
void broken_while_reporting()
{
    const std::string database = env().new_database();
    Relay relay(database);
    const std::vector<std::string> flags
        = {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit", "0"};
    Service svc(relay.uri(), flags);
    Db db(database);
    auto stored
        = [&](const std::string &name) { return db.exec("SELECT count(*) FROM entries WHERE name = '" + name + "'"); };
    struct Case
    {
        const char *name;
        std::vector<Relay::Cut> cuts;
        const char *answer, *stored, *again;
    };
    using enum Relay::Cut;
    const Case cases[] = {
        {"CALL CUT", {Call}, "OK", "1", "DUPLICATE"},
        {"CALL CUT TWICE", {Call, Call}, "ERROR", "0", "OK"},
        {"ANSWER CUT", {Answer}, "OK", "1", "DUPLICATE"},
        {"CALL AND ANSWER CUT", {Call, Answer}, "OK", "1", "DUPLICATE"},
    };
    for (const Case &c : cases) {
        relay.cut(c.cuts);
        const Reply r = svc.insert(c.name, "ID", kEvent);
        if (r.body != c.answer)
            std::cerr << "   " << c.name << ": " << r.body << "\n" << svc.log() << std::endl;
        CHECK_EQ(r.body, c.answer);
        CHECK_EQ(stored(c.name), c.stored);
        CHECK_EQ(svc.insert(c.name, "ID", kEvent).body, c.again);
        CHECK_EQ(stored(c.name), "1");
    }

    // The server ends the session while the batch waits for its address's
    // turn: nothing committed, so it is sent once more and goes in.
    Db holder(database);
    holder.exec("SELECT pg_advisory_lock(1349676406, hashtext('10.7.0.1'))");
    auto waiting = [&](const std::string &besides) {
        for (int i = 0; i < 500; ++i) {
            std::string pid
                = db.exec("SELECT coalesce(min(pid), 0) FROM pg_stat_activity WHERE datname = current_database()"
                          " AND wait_event = 'advisory' AND query LIKE '%parvellan_report_batch%' AND pid::text <> '"
                          + besides + "'");
            if (pid != "0")
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string("0");
    };
    auto answer
        = std::async(std::launch::async, [&] { return svc.insert("TERMINATED", "ID", kEvent, "2021", "10.7.0.1"); });
    const std::string first = waiting("0");
    CHECK(first != "0");
    CHECK_EQ(db.exec("SELECT pg_terminate_backend(" + first + ", 30000)"), "t");
    CHECK(waiting(first) != "0");
    holder.exec("SELECT pg_advisory_unlock(1349676406, hashtext('10.7.0.1'))");
    const Reply after = answer.get();
    if (after.body != "OK")
        std::cerr << svc.log() << std::endl;
    CHECK_EQ(after.body, "OK");
    CHECK_EQ(stored("TERMINATED"), "1");
}

// Ends every session of the service on its database, as a restart or a
// failover of the server does, and waits until they are gone. A session
// leaves pg_stat_activity before its process has exited and closed the
// socket, which is what the service sees; the server's own wait for the
// process to end is the one that counts.
void terminate_sessions(Db &db)
{
    const std::string ended = db.exec(
        "SELECT coalesce(bool_and(pg_terminate_backend(pid, 30000)), true) FROM pg_stat_activity"
        " WHERE datname = current_database() AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
    CHECK_EQ(ended, "t");
}

// The list timeout is a setting of each search session: one the server
// ended and the service opened again must have it too. A deep page of the
// empty search walks some 280,000 rows, far longer than the limit.
void timeout_after_reconnect()
{
    const std::string database = env().new_database();
    Service svc(database, {"--list-timeout-ms", "5", "--read-connections", "1", "--search-slots", "1"});
    Db db(database);
    db.exec("INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, duplicate_key, haystack)"
            " SELECT 'BULK ' || g, 'ID', '2021', '"
            + kEvent
            + "', 0, '10.0.0.1', '10.0.0.1', 'BULK ' || g, ''"
              " FROM generate_series(1, 300000) g");
    db.exec("ANALYZE entries");
    for (int round = 0; round < 3; ++round) {
        const auto r = svc.list("", 14000 - round);
        CHECK_EQ(r.status, 200);
        CHECK_EQ(r.body, "TIMEOUT");
        if (r.body != "TIMEOUT")
            std::cerr << "   round " << round << ": " << r.body << "\n" << svc.log() << std::endl;
        terminate_sessions(db);
    }
    // The service itself still serves: the writer reconnects too.
    CHECK_EQ(svc.insert("AFTER RESET", "ID", kEvent).body, "OK");
    CHECK_EQ(svc.list("", 14000).body, "TIMEOUT");
}

// A search connection the server ended while idle is found dead by the
// search that takes it next, whatever statements that search runs (one
// alone for a shallow page of the list or of a short text, more for the
// rest): the connection is opened again and the search answered as before.
void searches_after_sessions_ended()
{
    const std::string database = env().new_database();
    Service svc(database,
                {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit", "0", "--page-size", "2",
                 "--page-cache", "0", "--read-connections", "1", "--search-slots", "1"});
    Db db(database);
    for (int i = 0; i < 12; ++i)
        CHECK_EQ(
            svc.insert("ENDED SHOP " + std::to_string(i), "ID", kEvent, "2021", "10.2.0." + std::to_string(i + 1)).body,
            "OK");
    const std::vector<std::pair<std::string, int>> searches = {{"", 1}, {"sh", 2}, {"shop 1", 1}, {"", 6}};
    for (const auto &[text, page] : searches) {
        const auto before = svc.list(text, page);
        CHECK(!parse_list(before.body).empty());
        terminate_sessions(db);
        const auto after = svc.list(text, page);
        CHECK_EQ(after.status, 200);
        CHECK_EQ(after.body, before.body);
        if (after.body != before.body)
            std::cerr << "   \"" << text << "\" page " << page << ": " << after.body << "\n" << svc.log() << std::endl;
    }
}

// Batches commit in any order, those of two instances and two of one
// instance alike, so an entry can become visible after one with a higher
// id. Deep pages read while it is on its way must not be remembered in a
// way that later misses it. First the test's own session plays the slower
// instance: it calls the same batch function and holds its commit back
// while the service stores and lists. Then a batch of the service's own
// is held, waiting for a twin that the test's session is storing, with its
// entry's id drawn, while the same instance's other writer commits a later
// report.
void deep_pages_out_of_commit_order()
{
    const std::string database = env().new_database();
    const std::vector<std::string> flags
        = {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit",       "0",
           "--page-size",     "1",         "--page-cache",   "0", "--write-connections", "2"};
    Service a(database, flags), b(database, flags);
    std::vector<std::string> listed; // newest first, by id
    // Stored by the test's own sessions, with no search text.
    const std::set<std::string> without_text = {"LATE", "SHOWN", "HIDDEN"};
    for (int i = 0; i < 14; ++i) {
        const std::string name = "DEEP " + std::to_string(i);
        CHECK_EQ(a.insert(name, "ID", kEvent, "2021", "10.1.0." + std::to_string(i + 1)).body, "OK");
        listed.insert(listed.begin(), name);
    }
    // The empty search, and a text every entry the services store holds
    // (LATE, which the test's session stores, has no search text).
    auto check = [&](const std::vector<int> &pages) {
        for (const std::string text : {"", "enough to"}) {
            std::vector<std::string> matches;
            for (const auto &name : listed)
                if (text.empty() || !without_text.contains(name))
                    matches.push_back(name);
            for (int page : pages)
                for (const Service *svc : {&a, &b}) {
                    auto rows = parse_list(svc->list(text, page).body);
                    const std::string got = rows.empty() ? "" : rows[0].at("TyrantName:");
                    const std::string want = page <= static_cast<int>(matches.size()) ? matches[page - 1] : "";
                    if (got != want)
                        std::cerr << "   search " << show(text) << " page " << page << ": " << show(got) << " for "
                                  << show(want) << std::endl;
                    CHECK_EQ(got, want);
                }
        }
    };
    check({8, 9, 10, 12});
    Db late(database);
    late.exec("BEGIN");
    // The batch function as an instance calls it, for one report.
    auto batch = [](const std::string &name, const std::string &address) {
        return "SELECT parvellan_report_batch('{" + name + "}', '{ID}', '{2021}', '{\"" + kEvent + "\"}', '{0}', '{"
            + address + "}', '{" + address + "}', '{" + name
            + "-KEY}', '{\"\"}', '{\"\"}', 0, 0, 86400000, '{2,3,1}', 2, 3, 1, NULL, '{\"\"}', '{\"\"}')";
    };
    late.exec(batch("LATE", "10.2.0.1"));
    // A later report of the other instance commits first, with the higher id.
    CHECK_EQ(b.insert("EARLY", "ID", kEvent, "2021", "10.3.0.1").body, "OK");
    listed.insert(listed.begin(), "EARLY");
    check({8, 9, 10, 12, 13, 9});
    late.exec("COMMIT");
    listed.insert(listed.begin() + 1, "LATE");
    check({8, 9, 10, 12, 13, 9, 16, 17});

    Db twin(database);
    twin.exec("BEGIN");
    twin.exec("INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, duplicate_key, haystack)"
              " VALUES ('HELD', 'ID', '2021', '"
              + kEvent
              + "', 0, '10.4.0.1', '10.4.0.1', encode(sha256(convert_to('HELD' || chr(1) || 'ID' || chr(1)"
                " || upper('"
              + kEvent + "'), 'UTF8')), 'hex'), '')");
    auto held = std::async(std::launch::async, [&] { return a.insert("HELD", "ID", kEvent, "2021", "10.4.0.2"); });
    bool waits = false;
    for (int i = 0; i < 500 && !waits; ++i) {
        waits = late.exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                          " AND wait_event = 'transactionid' AND query LIKE '%parvellan_report_batch%'")
            == "1";
        if (!waits)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CHECK(waits);
    CHECK_EQ(a.insert("AFTER HELD", "ID", kEvent, "2021", "10.5.0.1").body, "OK");
    listed.insert(listed.begin(), "AFTER HELD");
    check({8, 9, 10, 12, 13, 9, 16, 17, 18});
    twin.exec("ROLLBACK");
    CHECK_EQ(held.get().body, "OK");
    listed.insert(listed.begin() + 1, "HELD");
    check({8, 9, 10, 12, 13, 9, 16, 17, 18, 19});

    // A batch whose transaction took its id after another's, but drew its
    // entry's id first: once the other commits, snapshots do not list it
    // among those in progress, as it is newer than every one that ended.
    Db first(database), hidden(database);
    first.exec("BEGIN");
    first.exec("SELECT txid_current()");
    hidden.exec("BEGIN");
    hidden.exec(batch("HIDDEN", "10.6.0.1"));
    first.exec(batch("SHOWN", "10.6.0.2"));
    first.exec("COMMIT");
    listed.insert(listed.begin(), "SHOWN");
    check({8, 9, 10, 12, 13, 9, 16, 17, 18, 19, 20});
    hidden.exec("COMMIT");
    listed.insert(listed.begin() + 1, "HIDDEN");
    check({8, 9, 10, 12, 13, 9, 16, 17, 18, 19, 20, 21});
}

// A database of the version before the index of long grams: its first
// start builds that index once, from every entry; SIGTERM while it builds
// gives the build up, leaving the database as it was, and the next start
// builds it. Searches the new index answers find the entries stored before.
void long_grams_upgrade()
{
    const std::string database = env().new_database();
    constexpr int kBulk = 20000;
    {
        Service svc(database, {"--min-interval", "0", "--daily-limit", "0"});
        CHECK_EQ(svc.insert("ID HOLDER", "ID-1234", kEvent).body, "OK");
    }
    Db db(database);
    // The side table as that version keeps it: pieces as text, "u<hex>" or
    // "b<hex>x<hex>".
    const std::string pieces_as_text
        = "ALTER TABLE entry_grams ALTER COLUMN gram TYPE text USING CASE WHEN gram & 4294967295 = 0"
          " THEN 'u' || to_hex(gram >> 32) ELSE 'b' || to_hex(gram >> 32) || 'x' || to_hex((gram & 4294967295) - 1)"
          " END";
    db.exec(pieces_as_text);
    // Entries and their side-table rows as reports store them; plain ASCII,
    // whose folding is lower-casing.
    db.exec("INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, duplicate_key, haystack)"
            " SELECT name, ident, '2020', event, 1800000000000 + i, '10.0.0.1', '10.0.0.1', 'bulk-' || i,"
            " lower(name) || chr(1) || lower(ident) || chr(1) || lower(event)"
            " FROM (SELECT i, 'bulk shop ' || i AS name, 'BULK-' || i AS ident,"
            " 'rude owner, late refund, never again: ' || (i * 7919 % 100003) AS event"
            " FROM generate_series(1, "
            + std::to_string(kBulk) + ") i) b");
    db.exec("INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, duplicate_key, haystack)"
            " VALUES ('黑店老闆', 'ID-店', '2020', 'rude', 1800000000000, '10.0.0.1', '10.0.0.1', 'bulk-zh',"
            " '黑店老闆' || chr(1) || 'id-店' || chr(1) || 'rude')");
    db.exec("INSERT INTO entry_grams(gram, entry_id) SELECT DISTINCT CASE WHEN k = 1 THEN 'u' || to_hex(ascii(c))"
            " ELSE 'b' || to_hex(ascii(c)) || 'x' || to_hex(ascii(substr(f, at + 1, 1))) END, id"
            " FROM (SELECT id, f FROM entries, unnest(ARRAY[lower(name), lower(ident), lower(event)]) f"
            " WHERE duplicate_key LIKE 'bulk-%') e, generate_series(1, length(f)) at, substr(f, at, 1) c,"
            " generate_series(1, 2) k WHERE k = 1 OR at < length(f)");
    db.exec("ANALYZE");
    db.exec("DROP TABLE entry_long_grams; UPDATE parvellan_schema SET version = 5");

    Service stopped(
        Service::Exactly{{"--port", "0", "--database", database, "--access-code-file", Service::code_file()}});
    CHECK_EQ(stopped.stop_once_logged("building the index of long grams once"), std::optional<int>(0));
    CHECK_EQ(db.exec("SELECT version FROM parvellan_schema"), "5"); // given up, not finished first
    CHECK_EQ(db.exec("SELECT to_regclass('entry_long_grams') IS NULL"), "t");

    auto names = [](const Reply &r) {
        std::vector<std::string> out;
        for (auto &rec : parse_list(r.body))
            out.push_back(rec.at("TyrantName:"));
        return out;
    };
    Service again(database, {"--min-interval", "0", "--daily-limit", "0", "--page-cache", "0"});
    CHECK(again.log().find("building the index of long grams once") != std::string::npos);
    CHECK(again.log().find("rewriting the side table's pieces as numbers once") != std::string::npos);
    CHECK_EQ(db.exec("SELECT version FROM parvellan_schema"), "9");
    std::vector<std::string> sevens;
    for (int i = kBulk; i >= 1 && sevens.size() < 20; --i)
        if (std::to_string(static_cast<long>(i) * 7919 % 100003).rfind("7919", 0) == 0)
            sevens.push_back("bulk shop " + std::to_string(i));
    CHECK(!sevens.empty());
    struct Case
    {
        std::string search;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"BULK-12345", {"bulk shop 12345"}},
        {"never again: 7919", sevens},
        {"ID-1234", {"ID HOLDER"}},
        {"店", {"黑店老闆"}},
        {"老闆", {"黑店老闆"}},
        {"d-", {"黑店老闆", "ID HOLDER"}},
        {"bulk shop 1999",
         {"bulk shop 19999", "bulk shop 19998", "bulk shop 19997", "bulk shop 19996", "bulk shop 19995",
          "bulk shop 19994", "bulk shop 19993", "bulk shop 19992", "bulk shop 19991", "bulk shop 19990",
          "bulk shop 1999"}},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases)
            CHECK_EQ(names(again.list(c.search, 1)), c.names);
    // An instance of the version before, which would store reports without
    // their long grams, stores none.
    bool refused = false;
    try {
        db.exec("SELECT parvellan_report_batch('{OLD}', '{ID}', '{2021}', '{\"" + kEvent
                + "\"}', '{0}', '{10.2.0.1}', '{10.2.0.1}', '{OLD-KEY}', '{\"\"}', '{\"\"}', 0, 0, 86400000,"
                  " '{2,3,1}', 2, 3, 1, 7)");
    } catch (const std::runtime_error &) {
        refused = true;
    }
    CHECK(refused);
    // Reports after the upgrade are in the new index at once.
    CHECK_EQ(again.insert("AFTER", "BULK-12345X", kEvent).body, "OK");
    CHECK_EQ(names(again.list("BULK-12345", 1)), (std::vector<std::string>{"AFTER", "bulk shop 12345"}));
    {
        Service third(database);
        CHECK(third.log().find("building the index") == std::string::npos); // once only
        CHECK(third.log().find("rewriting the side table") == std::string::npos);
    }

    // The same for a database of the version before numeric pieces, whose
    // first start rewrites the side table.
    db.exec(pieces_as_text);
    db.exec("UPDATE parvellan_schema SET version = 6");
    Service rewriting(
        Service::Exactly{{"--port", "0", "--database", database, "--access-code-file", Service::code_file()}});
    CHECK_EQ(rewriting.stop_once_logged("rewriting the side table's pieces as numbers once"), std::optional<int>(0));
    CHECK_EQ(db.exec("SELECT version FROM parvellan_schema"), "6");
    CHECK_EQ(db.exec("SELECT data_type FROM information_schema.columns"
                     " WHERE table_name = 'entry_grams' AND column_name = 'gram'"),
             "text");
    Service rewritten(database, {"--page-cache", "0"});
    CHECK_EQ(db.exec("SELECT version FROM parvellan_schema"), "9");
    for (const auto &c : std::vector<Case>{{"店", {"黑店老闆"}},
                                           {"老闆", {"黑店老闆"}},
                                           {"d-", {"黑店老闆", "ID HOLDER"}},
                                           {"BULK-12345", {"AFTER", "bulk shop 12345"}}})
        CHECK_EQ(names(rewritten.list(c.search, 1)), c.names);

    // The same for a database of the version before the pieces of three
    // characters, whose keys lie above the long grams' 36^4 buckets.
    const std::string pieces_from = std::to_string(std::int64_t{1679616} << 40);
    db.exec("DELETE FROM entry_long_grams WHERE gram_entry >= " + pieces_from
            + "; UPDATE parvellan_schema SET version = 8");
    Service adding(
        Service::Exactly{{"--port", "0", "--database", database, "--access-code-file", Service::code_file()}});
    CHECK_EQ(adding.stop_once_logged("adding the pieces of three characters"), std::optional<int>(0));
    CHECK_EQ(db.exec("SELECT version FROM parvellan_schema"), "8");
    CHECK_EQ(db.exec("SELECT EXISTS (SELECT FROM entry_long_grams WHERE gram_entry >= " + pieces_from + ")"), "f");
    Service added(database, {"--page-cache", "0"});
    CHECK_EQ(db.exec("SELECT version FROM parvellan_schema"), "9");
    for (const auto &c : std::vector<Case>{{"店老闆", {"黑店老闆"}},
                                           {"d-店", {"黑店老闆"}},
                                           {"d h", {"ID HOLDER"}},
                                           {"店id", {}},
                                           {"BULK-12345", {"AFTER", "bulk shop 12345"}}})
        CHECK_EQ(names(added.list(c.search, 1)), c.names);
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv,
               {{"timeout after reconnect", timeout_after_reconnect},
                {"searches after sessions ended", searches_after_sessions_ended},
                {"deep pages out of commit order", deep_pages_out_of_commit_order},
                {"broken while reporting", broken_while_reporting},
                {"long grams upgrade", long_grams_upgrade}});
}
