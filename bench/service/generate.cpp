// Fills a new store with N generated entries, straight through SQL or
// COPY, indexes included. The same seed gives the same entries on both.
//   service-bench-generate PATH|sqlite:PATH|postgresql://URI COUNT
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "service/src/long_grams.h"
#include "service/src/pg_schema.h"
#include "service/src/store.h"
#include "service/src/text.h"

using namespace parvellan;

namespace {

// Strings, not chars, since each character takes three bytes in UTF-8. "店" stands in the list
// twice and is drawn twice as often as the others.
const char *const kHan[] = {"黑", "店", "老", "闆", "台", "北", "價", "格", "態", "度", "很", "差", "貴", "小",
                            "心", "餐", "廳", "麵", "飯", "茶", "服", "務", "不", "好", "騙", "人", "錢", "退",
                            "新", "竹", "高", "雄", "市", "場", "超", "商", "行", "號", "店", "家", "的", "了"};
const char *const kWords[] = {"shop", "noodle", "rude",  "price", "owner", "store",   "market", "cheap",
                              "late", "refund", "never", "again", "bad",   "service", "tea",    "rice"};

// std::exit runs no destructors of local objects; an unfinished SQLite transaction or COPY is
// simply never committed.
[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Calls emit(entry, hidden) for each generated entry, ids 1..count in order.
void generate(long count, const std::function<void(const NewEntry &, bool)> &emit)
{
    // One seed and one sequence of draws fix all entries. Adding, removing or moving a pick()
    // call, or changing the length of a word list, changes the data that follows.
    std::mt19937 rng(42);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int nhan = sizeof kHan / sizeof kHan[0], nwords = sizeof kWords / sizeof kWords[0];
    const std::int64_t t0 = 1'600'000'000'000;
    for (long i = 0; i < count; ++i) {
        std::string name, event;
        const bool han = pick(2) == 0;
        // n is drawn once, before the loop: 2 to 7 characters, all Chinese or all capital letters.
        for (int k = 0, n = 2 + pick(6); k < n; ++k)
            name += han ? kHan[pick(nhan)] : std::string(1, static_cast<char>('A' + pick(26)));
        if (han) {
            for (int k = 0, n = 20 + pick(30); k < n; ++k)
                event += kHan[pick(nhan)];
        } else {
            // The limit is drawn anew at each test, so below 20 bytes the loop always goes on,
            // from 59 it always ends, and in between a longer text is less likely to continue.
            while (event.size() < 20 + static_cast<std::size_t>(pick(40)))
                event += std::string(kWords[pick(nwords)]) + " ";
            event += kWords[pick(nwords)];
        }
        const std::string ident = "ID-" + std::to_string(100000 + i);
        const std::string address = "10." + std::to_string(pick(256)) + "." + std::to_string(pick(256)) + ".1";
        // t0 is in milliseconds, so successive entries are one second apart and their times rise
        // with their ids.
        NewEntry n = prepare_entry(name, ident, std::to_string(1990 + pick(32)), event, address, t0 + i * 1000);
        const bool hidden = pick(100) == 0; // about 1 % hidden
        emit(n, hidden);
    }
}

void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        die(std::string("sqlite: ") + sqlite3_errmsg(db));
}

void fill_sqlite(const std::string &path, long count)
{
    open_sqlite(path, {}).reset(); // creates the schema
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    // One transaction around all rows avoids a commit per insert, and synchronous = OFF avoids
    // waiting for the disk. The negative cache size counts KiB, here about 1 GB.
    check(sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = -1000000; BEGIN", nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt *ins;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, status,"
                             " duplicate_key) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8)",
                             -1, &ins, nullptr),
          db);
    generate(count, [&](const NewEntry &n, bool hidden) {
        // SQLITE_STATIC makes SQLite keep the pointers without a copy; n lives until the callback
        // returns, past the step that reads them. All eight parameters are bound again for each
        // row.
        sqlite3_bind_text(ins, 1, n.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, n.ident.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, n.year.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, n.event.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins, 5, n.now_ms);
        sqlite3_bind_text(ins, 6, n.address.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 7, hidden ? 1 : 0);
        sqlite3_bind_text(ins, 8, n.duplicate_key.c_str(), -1, SQLITE_STATIC);
        check(sqlite3_step(ins), db);
        // Needed before the next binds: SQLite refuses to bind to a statement that has been
        // stepped and not reset.
        sqlite3_reset(ins);
    });
    // A statement still open would make sqlite3_close() refuse with SQLITE_BUSY.
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    // The indexes in one pass afterwards, the way the store orders them.
    reindex_sqlite(path);
}

// A connection that runs statements or feeds one COPY ... FROM STDIN.
class Pg
{
public:
    // PQconnectdb returns a connection object even when connecting fails, hence the status test.
    // The setting lasts for this session only: commits don't wait for the log to reach the disk.
    explicit Pg(const std::string &uri) : c_(PQconnectdb(uri.c_str()))
    {
        if (PQstatus(c_) != CONNECTION_OK)
            die(std::string("postgresql: ") + PQerrorMessage(c_));
        exec("SET synchronous_commit = off");
    }
    ~Pg() { PQfinish(c_); }
    Pg(const Pg &) = delete;
    Pg &operator=(const Pg &) = delete;
    void copy(const char *sql)
    {
        PGresult *r = PQexec(c_, sql);
        if (PQresultStatus(r) != PGRES_COPY_IN)
            die(std::string("postgresql: ") + PQerrorMessage(c_));
        PQclear(r);
    }
    // Text format: backslash, tab and line ends escaped.
    void field(const std::string &v, char end = '\t')
    {
        // Unescaped, a tab would start a new column and a line end a new row. end is '\t' between
        // columns and '\n' after the last one.
        for (char ch : v) {
            if (ch == '\\')
                buf_ += "\\\\";
            else if (ch == '\t')
                buf_ += "\\t";
            else if (ch == '\n')
                buf_ += "\\n";
            else if (ch == '\r')
                buf_ += "\\r";
            else
                buf_ += ch;
        }
        buf_ += end;
        // Keeps the buffer near 1 MiB. A chunk may end inside a row, which COPY allows.
        if (buf_.size() > (1 << 20))
            flush();
    }
    void finish()
    {
        flush();
        if (PQputCopyEnd(c_, nullptr) != 1)
            die(std::string("postgresql: ") + PQerrorMessage(c_));
        PGresult *r = PQgetResult(c_);
        // Errors in the rows may show only here, with the result of the whole COPY.
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            die(std::string("postgresql: ") + PQerrorMessage(c_));
        PQclear(r);
    }
    void exec(const char *sql)
    {
        // Statements joined by semicolons in one call run as one transaction, so a failure undoes
        // them all.
        PGresult *r = PQexec(c_, sql);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            die(std::string("postgresql: ") + sql + ": " + PQerrorMessage(c_));
        PQclear(r);
    }

private:
    void flush()
    {
        if (!buf_.empty() && PQputCopyData(c_, buf_.data(), static_cast<int>(buf_.size())) != 1)
            die(std::string("postgresql: ") + PQerrorMessage(c_));
        buf_.clear();
    }
    PGconn *c_;
    std::string buf_;
};

// The indexes are dropped for the load and built once at the end, which is
// many times faster than maintaining them row by row; names stay those of
// the schema, so later migrations find them.
void fill_postgres(const std::string &uri, long count)
{
    open_postgres(uri, {}).reset(); // creates the schema
    {
        Pg admin(uri);
        admin.exec("ALTER TABLE entry_grams DROP CONSTRAINT entry_grams_pkey;"
                   "DROP INDEX entries_by_trigram; DROP INDEX entry_long_grams_walk");
    }
    {
        // A connection carries one COPY at a time, and each entry yields rows for three tables, so
        // three run side by side.
        Pg entries(uri), grams(uri), long_grams(uri);
        entries.copy("COPY entries(id, name, ident, year, event, created_ms, address, rate_key, status, duplicate_key,"
                     " haystack) FROM STDIN");
        grams.copy("COPY entry_grams(gram, entry_id) FROM STDIN");
        long_grams.copy("COPY entry_long_grams(gram_entry) FROM STDIN");
        long id = 0;
        generate(count, [&](const NewEntry &n, bool hidden) {
            const std::string sid = std::to_string(++id);
            for (const std::string *v : {&sid, &n.name, &n.ident, &n.year, &n.event})
                entries.field(*v);
            entries.field(std::to_string(n.now_ms));
            entries.field(n.address);
            entries.field(n.address); // rate key of an IPv4 address
            entries.field(hidden ? "1" : "0");
            entries.field(n.duplicate_key);
            entries.field(n.search_text, '\n');
            const std::string codes = pg::gram_codes_text(n.grams);
            // Splits the codes at spaces: "12 345" gives "12", then from position 3 "345", and at
            // becomes 7, past the end. An empty text gives no rows.
            for (std::size_t at = 0; at < codes.size();) {
                std::size_t sp = codes.find(' ', at);
                if (sp == std::string::npos)
                    sp = codes.size();
                grams.field(codes.substr(at, sp - at));
                grams.field(sid, '\n');
                at = sp + 1;
            }
            // Bucket and entry id are joined into one key, the single column this COPY fills. The
            // triple buckets below go into the same table in the same form.
            for (const std::uint32_t b : long_gram_buckets(n.search_text))
                long_grams.field(std::to_string(pg::long_gram_key(b, id)), '\n');
            for (const std::uint32_t b : pg::triple_buckets(n.search_text))
                long_grams.field(std::to_string(pg::long_gram_key(b, id)), '\n');
        });
        entries.finish();
        grams.finish();
        long_grams.finish();
    }
    Pg admin(uri);
    // A session setting, so the index builds below must use this same connection.
    admin.exec("SET maintenance_work_mem = '1GB'");
    // COPY wrote the ids itself and left the sequence alone; setval moves it on, so after 1000
    // entries the next id is 1001.
    admin.exec("ALTER TABLE entry_grams ADD CONSTRAINT entry_grams_pkey PRIMARY KEY (gram, entry_id);"
               "CREATE INDEX entries_by_trigram ON entries USING gin (haystack gin_trgm_ops);"
               "CREATE INDEX entry_long_grams_walk ON entry_long_grams(gram_entry);"
               "SELECT setval('entries_id_seq', (SELECT max(id) FROM entries))");
    // VACUUM can't run inside a transaction block, so each table gets a call of its own.
    admin.exec("VACUUM ANALYZE entries");
    admin.exec("VACUUM ANALYZE entry_grams");
    admin.exec("VACUUM ANALYZE entry_long_grams");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH|sqlite:PATH|postgresql://URI COUNT\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const long count = std::stol(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    // A target without a PostgreSQL prefix is taken as a file path, with the seven characters of
    // "sqlite:" cut off if present.
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0)
        fill_postgres(target, count);
    else
        fill_sqlite(target.rfind("sqlite:", 0) == 0 ? target.substr(7) : target, count);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("generated %ld entries in %.1f s\n", count, secs);
    return 0;
}
