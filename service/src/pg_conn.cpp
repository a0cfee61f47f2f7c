#include "service/src/pg_conn.h"

#include <poll.h>

#include <cstring>
#include <functional>
#include <utility>

#include "service/src/store.h"

namespace parvellan::pg {

std::string sqlstate(PGresult *r)
{
    const char *s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return s ? s : "";
}

namespace {
// Only the primary message: the detail line can quote stored values.
std::string message(PGresult *r, PGconn *c)
{
    const char *m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return m ? m : PQerrorMessage(c);
}

// Setting values are the service's own numbers and words, never outside
// input; quoted anyway so that any value is one literal.
std::string literal(const std::string &v)
{
    std::string out = "'";
    for (char c : v) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// Whether a read would not block: data, or the end of the stream.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}
} // namespace

Conn::Conn(const std::string &uri, const Session &session) : c_(PQconnectdb(uri.c_str()))
{
    if (PQstatus(c_) != CONNECTION_OK) {
        std::string m = PQerrorMessage(c_);
        PQfinish(c_);
        throw StoreError("postgresql: cannot connect: " + m);
    }
    // The settings come last, so that a statement timeout never cuts the
    // set-up short.
    setup_sql_ = "SET client_encoding = 'UTF8';";
    for (auto &s : session.statements)
        setup_sql_ += std::string("PREPARE ") + s.name + " AS " + s.sql + ";";
    for (auto &[name, value] : session.settings)
        setup_sql_ += "SET " + name + " = " + literal(value) + ";";
    try {
        set_up();
    } catch (...) {
        PQfinish(c_);
        throw;
    }
}

Conn::~Conn() { PQfinish(c_); }

void Conn::set_up() { exec(setup_sql_.c_str()); }

void Conn::ensure()
{
    // A server that ended the session while it was idle has said so and
    // closed the socket: reading what is there notices it without a round trip.
    // One read takes only the farewell message; the close shows to the read
    // after it, so reading goes on while the socket has anything to give.
    while (!broken() && readable(PQsocket(c_)) && PQconsumeInput(c_) == 1) {}
    if (!broken())
        return;
    PQreset(c_);
    if (broken())
        throw StoreError("postgresql: connection lost");
    set_up();
}

void Conn::exec(const char *sql, std::string *state) { check(PQexec(c_, sql), state); }

std::unique_ptr<Result> Conn::exec_last(const char *sql, std::string *state) { return check(PQexec(c_, sql), state); }

std::unique_ptr<Result> Conn::check(PGresult *raw, std::string *state)
{
    auto r = std::make_unique<Result>(raw);
    auto st = PQresultStatus(r->r);
    ended_ = false;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const char *severity = raw ? PQresultErrorField(raw, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
        ended_ = !severity || std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0;
        if (state)
            *state = sqlstate(r->r);
        throw StoreError(std::string("postgresql: ") + message(r->r, c_));
    }
    return r;
}

std::unique_ptr<Result> Conn::query(const char *sql, const std::vector<std::string> &params, std::string *state)
{
    std::vector<const char *> values;
    for (auto &p : params)
        values.push_back(p.c_str());
    return check(PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
                 state);
}

std::unique_ptr<Result> Conn::run(const Prepared &s, const std::vector<std::string> &params, std::string *state)
{
    std::vector<const char *> values;
    for (auto &p : params)
        values.push_back(p.c_str());
    return check(PQexecPrepared(c_, s.name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
                 state);
}

std::vector<std::unique_ptr<Result>> Conn::pipeline(std::size_t statements, const std::function<bool()> &send_all,
                                                    std::string *state)
{
    if (PQenterPipelineMode(c_) != 1)
        throw StoreError(std::string("postgresql: ") + PQerrorMessage(c_));
    std::vector<std::unique_ptr<Result>> results;
    if (send_all() && PQpipelineSync(c_) == 1) {
        // Each statement's results end with a null; the sync's result ends the pipeline.
        for (std::size_t ends = 0; ends <= statements;) {
            PGresult *r = PQgetResult(c_);
            if (!r) {
                if (broken())
                    break;
                ++ends;
                continue;
            }
            if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            results.push_back(std::make_unique<Result>(r));
        }
    }
    if (PQexitPipelineMode(c_) != 1) {
        // Results are left that no one will read: a fresh session is the way out.
        PQreset(c_);
        if (!broken())
            set_up();
        throw StoreError("postgresql: a pipeline did not end");
    }
    if (results.size() != statements)
        throw StoreError(std::string("postgresql: ") + PQerrorMessage(c_));
    // The first that failed says why; those after it were not run.
    for (auto &r : results)
        r = check(std::exchange(r->r, nullptr), state);
    return results;
}

namespace {
bool send_statement(PGconn *c, const Statement &s)
{
    std::vector<const char *> values;
    for (auto &p : s.params)
        values.push_back(p.c_str());
    const int n = static_cast<int>(values.size());
    return (s.prepared ? PQsendQueryPrepared(c, s.prepared->name, n, values.data(), nullptr, nullptr, 0)
                       : PQsendQueryParams(c, s.sql, n, nullptr, values.data(), nullptr, nullptr, 0))
        == 1;
}
} // namespace

std::vector<std::unique_ptr<Result>> Conn::run_all(const std::vector<Statement> &statements, std::string *state)
{
    return pipeline(
        statements.size(),
        [&] {
            for (const auto &s : statements)
                if (!send_statement(c_, s))
                    return false;
            return true;
        },
        state);
}

std::unique_ptr<Result> Conn::run_then_commit(const Prepared &s, const std::vector<std::string> &params,
                                              std::string *state)
{
    return std::move(run_all({{&s, nullptr, params}, {nullptr, "COMMIT", {}}}, state)[0]);
}

void Conn::send(const Prepared &s, const std::vector<std::string> &params)
{
    if (!send_statement(c_, {&s, nullptr, params}))
        throw StoreError(std::string("postgresql: ") + PQerrorMessage(c_));
}

std::unique_ptr<Result> Conn::take(std::string *state)
{
    PGresult *first = PQgetResult(c_);
    while (PGresult *more = PQgetResult(c_))
        PQclear(more);
    return check(first, state);
}

void Conn::discard()
{
    while (PGresult *r = PQgetResult(c_))
        PQclear(r);
}

void Conn::rollback() { PQclear(PQexec(c_, "ROLLBACK")); }

} // namespace parvellan::pg
