#include "service/src/sqlite_db.h"

#include <mutex>

#include "service/src/log.h"

namespace parvellan::sqlite {

Error Error::in(const char *operation) const
{
    if (named_)
        return *this;
    Error e(code_, std::string(operation) + ": " + message_);
    e.named_ = true;
    return e;
}

Stmt::Stmt(sqlite3 *db, const char *sql) : db_(db)
{
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
    if (rc != SQLITE_OK)
        throw Error(rc, std::string("prepare: ") + sqlite3_errmsg(db));
}

std::int64_t single(Stmt &s)
{
    Use u(s);
    return s.step() ? s.i64(0) : 0;
}

void exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw Error(rc, msg);
    }
}

std::int64_t pragma_int(sqlite3 *db, const char *sql)
{
    Stmt s(db, sql);
    return s.step() ? s.i64(0) : 0;
}

Transaction::Transaction(sqlite3 *db, const char *begin) : db_(db) { exec(db, begin); }

Transaction::Transaction(Stmt &begin, Stmt &commit) : db_(begin.db()), commit_(&commit)
{
    Use u(begin);
    begin.step();
}

void Transaction::commit()
{
    if (commit_) {
        Use u(*commit_);
        commit_->step();
    } else {
        exec(db_, "COMMIT");
    }
    open_ = false;
}

Transaction::~Transaction()
{
    // SQLite may have rolled back already (an interrupted write does, and
    // so do some I/O errors); a second ROLLBACK would only fail.
    if (open_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

DbHandle open_connection(const std::string &path, const StoreOptions &opts, bool create)
{
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
        throw StoreError("cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(raw, static_cast<int>(opts.busy_timeout.count()));
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

bool file_has_moved(sqlite3 *db)
{
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

namespace {

// What SQLite knows and its caller does not: a WAL recovered at start-up,
// corruption found, the system call behind an I/O error. Errors a statement
// returns are left out, as its caller reports them with what it was doing
// (and timeouts and a search's exhausted allowance are no failures at all).
// Runs under SQLite's own locks, on any thread: it must not call SQLite.
void log_from_sqlite(void *, int code, const char *message)
{
    switch (code & 0xff) {
    case SQLITE_NOTICE: log::notice(std::string("sqlite: ") + message); return;
    case SQLITE_WARNING:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL: log::warning(std::string("sqlite: ") + message); return;
    default: return;
    }
}

} // namespace

void configure_library()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // SQLite's allocation counters sit behind one process-wide mutex that
        // every sqlite3_malloc takes; FTS5 queries allocate constantly, so
        // concurrent searches queued on it. Nothing here reads those counters.
        // Both settings take effect only before SQLite initialises; later they
        // are refused, harmlessly.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        if (sqlite3_config(SQLITE_CONFIG_LOG, log_from_sqlite, nullptr) != SQLITE_OK)
            log::notice("store: SQLite was in use before the store opened; its own messages are not logged");
    });
}

} // namespace parvellan::sqlite
