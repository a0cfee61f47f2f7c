// What only the PostgreSQL store has: sessions that the server may end at
// any moment, and service instances that commit side by side.
#include <libpq-fe.h>

#include <stdexcept>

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

// Instances commit their batches in any order, so an entry can become
// visible after one with a higher id. Deep pages read while it is on its
// way must not be remembered in a way that later misses it. The test's own
// session plays the slower instance: it calls the same batch function and
// holds its commit back while the service stores and lists.
void deep_pages_out_of_commit_order()
{
    const std::string database = env().new_database();
    const std::vector<std::string> flags = {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit", "0",
                                            "--page-size",     "1",         "--page-cache",   "0"};
    Service a(database, flags), b(database, flags);
    std::vector<std::string> listed; // newest first, by id
    for (int i = 0; i < 14; ++i) {
        const std::string name = "DEEP " + std::to_string(i);
        CHECK_EQ(a.insert(name, "ID", kEvent, "2021", "10.1.0." + std::to_string(i + 1)).body, "OK");
        listed.insert(listed.begin(), name);
    }
    auto check = [&](const std::vector<int> &pages) {
        for (int page : pages)
            for (const Service *svc : {&a, &b}) {
                auto rows = parse_list(svc->list("", page).body);
                const std::string got = rows.empty() ? "" : rows[0].at("TyrantName:");
                const std::string want = page <= static_cast<int>(listed.size()) ? listed[page - 1] : "";
                if (got != want)
                    std::cerr << "   page " << page << ": " << show(got) << " for " << show(want) << std::endl;
                CHECK_EQ(got, want);
            }
    };
    check({8, 9, 10, 12});
    Db late(database);
    late.exec("BEGIN");
    late.exec("SELECT parvellan_report_batch('{LATE}', '{ID}', '{2021}', '{\"" + kEvent
              + "\"}', '{0}', '{10.2.0.1}', '{10.2.0.1}', '{LATE-KEY}', '{\"\"}', '{\"\"}', 0, 0, 86400000,"
                " '{2,3,1}', 2, 3, 1)");
    // A later report of the other instance commits first, with the higher id.
    CHECK_EQ(b.insert("EARLY", "ID", kEvent, "2021", "10.3.0.1").body, "OK");
    listed.insert(listed.begin(), "EARLY");
    check({8, 9, 10, 12, 13, 9});
    late.exec("COMMIT");
    listed.insert(listed.begin() + 1, "LATE");
    check({8, 9, 10, 12, 13, 9, 16, 17});
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv,
               {{"timeout after reconnect", timeout_after_reconnect},
                {"deep pages out of commit order", deep_pages_out_of_commit_order}});
}
