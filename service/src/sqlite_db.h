// The SQLite store's view of SQLite: connections, statements and
// transactions, with errors that name what the store was doing.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "service/src/store.h"

namespace parvellan::sqlite {

// "sqlite: OPERATION: MESSAGE". The result code survives the way out, so a
// caller can tell a timeout from a failure after a rollback has already
// reset the connection's own error state.
class Error : public StoreError
{
public:
    Error(int code, const std::string &message) : StoreError("sqlite: " + message), code_(code), message_(message) {}
    int code() const { return code_; }
    int primary_code() const { return code_ & 0xff; }
    // The same error, named after the operation it broke; once only, so
    // that the outermost operation does not hide the one that failed.
    Error in(const char *operation) const;

private:
    int code_;
    std::string message_;
    bool named_ = false;
};

// Runs f(); SQLite errors leave it named after `operation`, as in
// "sqlite: insert batch: database is locked".
template<class F>
decltype(auto) operation(const char *name, F &&f)
{
    try {
        return f();
    } catch (const Error &e) {
        throw e.in(name);
    }
}

class Stmt
{
public:
    Stmt(sqlite3 *db, const char *sql);
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(int i, std::int64_t v)
    {
        check(sqlite3_bind_int64(st_, i, v));
        return *this;
    }
    Stmt &bind(int i, const std::string &v)
    {
        check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw Error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
    }
    void reset()
    {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    std::int64_t i64(int c) { return sqlite3_column_int64(st_, c); }
    std::string str(int c)
    {
        auto p = reinterpret_cast<const char *>(sqlite3_column_text(st_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, c))) : std::string();
    }
    bool null(int c) { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    sqlite3 *db() const { return db_; }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw Error(rc, std::string("bind: ") + sqlite3_errmsg(db_));
    }
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
};

// Resets a statement on every way out of a scope.
struct Use
{
    explicit Use(Stmt &s) : s(s) {}
    ~Use() { s.reset(); }
    Stmt &s;
};

// The first column of a statement's first row, or 0 without one.
std::int64_t single(Stmt &s);

void exec(sqlite3 *db, const char *sql);
std::int64_t pragma_int(sqlite3 *db, const char *sql);

// Open until commit() succeeds; rolled back on every other way out of its
// scope, failed commits included. The one place that rolls back.
class Transaction
{
public:
    // `begin` is "BEGIN" for a reader's snapshot or "BEGIN IMMEDIATE" to
    // take the write lock at once.
    Transaction(sqlite3 *db, const char *begin);
    // With prepared statements, for transactions run often.
    Transaction(Stmt &begin, Stmt &commit);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    sqlite3 *db_;
    Stmt *commit_ = nullptr;
    bool open_ = true;
};

struct CloseDb
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

// Only the writer creates the file: a reader opened after the file was
// deleted must fail rather than serve a new, empty database.
DbHandle open_connection(const std::string &path, const StoreOptions &opts, bool create = false);

// Deleted, or another file renamed over it: what this connection writes
// would then reach no database that a restart opens.
bool file_has_moved(sqlite3 *db);

// Process-wide settings that SQLite takes only before it initialises:
// called before the first connection opens.
void configure_library();

} // namespace parvellan::sqlite
