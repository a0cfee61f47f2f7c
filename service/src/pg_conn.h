// One PostgreSQL connection of the service, with the session it needs.
// Whatever a session must hold (settings such as statement_timeout, the
// statements prepared on it) is set up on connect and again after every
// reset: a reconnect starts a session with none of it.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace parvellan::pg {

struct Result
{
    PGresult *r;
    explicit Result(PGresult *r) : r(r) {}
    ~Result() { PQclear(r); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    int rows() const { return PQntuples(r); }
    std::string str(int row, int col) const
    {
        return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
    }
    std::int64_t i64(int row, int col) const { return std::stoll(PQgetvalue(r, row, col)); }
    bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
};

// A statement prepared once per session under its name.
struct Prepared
{
    const char *name;
    const char *sql;
};

// One statement of a pipeline: one of the session's, or SQL with its
// values (an unnamed statement).
struct Statement
{
    const Prepared *prepared = nullptr;
    const char *sql = nullptr;
    std::vector<std::string> params;
};

// What every session of a connection starts with: `SET name = value`
// settings and prepared statements, sent together in one round trip.
struct Session
{
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<Prepared> statements;
};

class Conn
{
public:
    // Throws StoreError when it cannot connect or set the session up.
    Conn(const std::string &uri, const Session &session);
    ~Conn();
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    // A broken connection is re-established, with its session, before the
    // next use.
    void ensure();
    bool broken() const { return PQstatus(c_) != CONNECTION_OK; }
    // Whether the last statement that failed may have done its work all the
    // same: the connection broke, or the server ended the session (a FATAL
    // error can follow a commit), before its answer was complete.
    bool fate_unknown() const { return broken() || ended_; }

    void exec(const char *sql, std::string *state = nullptr);
    // Statements without parameters, all sent in one round trip; the
    // result of the last (e.g. "BEGIN ...; EXECUTE name").
    std::unique_ptr<Result> exec_last(const char *sql, std::string *state = nullptr);
    // Every value travels as a bound text parameter; the statement is
    // planned for these values (an unnamed statement).
    std::unique_ptr<Result> query(const char *sql, const std::vector<std::string> &params,
                                  std::string *state = nullptr);
    // A statement of the session, by name.
    std::unique_ptr<Result> run(const Prepared &s, const std::vector<std::string> &params,
                                std::string *state = nullptr);
    // Sends a statement of the session without waiting for its answer,
    // which take() waits for (or discard() drops) before the connection is
    // used again.
    void send(const Prepared &s, const std::vector<std::string> &params);
    std::unique_ptr<Result> take(std::string *state = nullptr);
    void discard();
    // As run(), followed by COMMIT in the same round trip: the last
    // statement of a transaction. Throws as run() does when either fails.
    std::unique_ptr<Result> run_then_commit(const Prepared &s, const std::vector<std::string> &params,
                                            std::string *state = nullptr);
    // Statements in one round trip; each is run only when those before it
    // succeeded. Throws as run() does when any fails.
    std::vector<std::unique_ptr<Result>> run_all(const std::vector<Statement> &statements,
                                                 std::string *state = nullptr);
    // Rolls an open transaction back, ignoring failure (a broken connection
    // has none left).
    void rollback();

    PGconn *raw() { return c_; }

private:
    void set_up();
    std::unique_ptr<Result> check(PGresult *r, std::string *state);
    // Sends `statements` statements in one pipeline (send_all), and returns
    // their results, each checked.
    std::vector<std::unique_ptr<Result>> pipeline(std::size_t statements, const std::function<bool()> &send_all,
                                                  std::string *state);

    PGconn *c_;
    std::string setup_sql_;
    bool ended_ = false;
};

std::string sqlstate(PGresult *r);

// The SQLSTATE of a statement cancelled by statement_timeout.
inline constexpr const char *kQueryCanceled = "57014";

} // namespace parvellan::pg
