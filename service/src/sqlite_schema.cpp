#include "service/src/sqlite_schema.h"

#include <string>

#include "service/src/log.h"
#include "service/src/sqlite_db.h"

namespace parvellan::sqlite {
namespace {

// What migrations 2 and 4 set, for an index created later.
#define MERGE_SETTINGS(index)                                        \
    "INSERT INTO " index "(" index ", rank) VALUES('automerge', 0);" \
    "INSERT INTO " index "(" index ", rank) VALUES('usermerge', 4);" \
    "INSERT INTO " index "(" index ", rank) VALUES('crisismerge', 16);"

// Rows go in with rising rowids, newest entry first: FTS5 writes out what
// it holds in memory whenever a rowid does not rise. FTS5 merges the
// segments of a level four at a time, and 'optimize' puts its one segment
// just above the highest level there is: built with small flushes, the
// index grows the levels that reports would have grown, and the optimized
// segment lands where reports' merges reach it after millions of reports
// rather than a few thousand (each such merge rewrites the whole index).
// Measured: as fast as one large flush at a time, which left the segment
// four levels up.
#define FILL_INDEX(index, column, keys)                                                              \
    "INSERT INTO " index "(" index ", rank) VALUES('hashsize', 16384);"                              \
    "INSERT INTO " index "(" index ", rank) VALUES('crisismerge', 4);"                               \
    "INSERT INTO " index "(rowid, " column ") SELECT -id, " keys "(name, ident, event) FROM entries" \
    " ORDER BY id DESC;"                                                                             \
    "INSERT INTO " index "(" index ") VALUES('optimize');"                                           \
    "INSERT INTO " index "(" index ", rank) VALUES('crisismerge', 16);"                              \
    "INSERT INTO " index "(" index ", rank) VALUES('hashsize', 1048576);"
#define FILL_SEARCH_INDEXES \
    FILL_INDEX("entry_trigrams", "haystack", "search_haystack") FILL_INDEX("entry_grams", "grams", "search_grams")
// Leaves of a quarter of the usual size: FTS5 seeks by a list's index of
// leaves only in lists of four leaves or more, and walks the rest, and a
// list of the usual four leaves holds ten thousand entries or more here
// (detail = none), a quarter of a millisecond to walk for a deep page.
#define CREATE_LONG_GRAMS                                                        \
    "CREATE VIRTUAL TABLE entry_long_grams USING fts5("                          \
    "  grams, tokenize = 'ascii', content = '', detail = none, columnsize = 0);" \
    "INSERT INTO entry_long_grams(entry_long_grams, rank) VALUES('pgsz', 1000);" MERGE_SETTINGS("entry_long_grams")
#define FILL_LONG_GRAMS FILL_INDEX("entry_long_grams", "grams", "search_long_grams")

// Each migration brings the schema from version i to i + 1.
const char *const kMigrations[] = {
    R"sql(
    CREATE TABLE entries(
      id INTEGER PRIMARY KEY AUTOINCREMENT,  -- never reused, so ids keep insertion order
      name TEXT NOT NULL,
      ident TEXT NOT NULL,
      year TEXT NOT NULL,
      event TEXT NOT NULL,
      created_ms INTEGER NOT NULL,
      address TEXT NOT NULL,
      rate_key TEXT NOT NULL,
      status INTEGER NOT NULL DEFAULT 0,
      duplicate_key TEXT NOT NULL UNIQUE
    );
    CREATE INDEX entries_by_status ON entries(status, id);
    CREATE INDEX entries_by_rate_key ON entries(rate_key, created_ms);
    CREATE VIRTUAL TABLE entry_trigrams USING fts5(
      haystack, tokenize = 'trigram case_sensitive 1', content = '', detail = full);
    CREATE VIRTUAL TABLE entry_grams USING fts5(
      grams, tokenize = 'ascii', content = '', detail = none, columnsize = 0);
    )sql",
    // Index merges leave the commit of a batch: the writer runs them in
    // small steps of their own once the batch is answered (maintain()),
    // 16 segments at a time (4 since the fourth migration); only a backlog
    // of 64 (then 16) makes a commit merge.
    R"sql(
    INSERT INTO entry_trigrams(entry_trigrams, rank) VALUES('automerge', 0);
    INSERT INTO entry_grams(entry_grams, rank) VALUES('automerge', 0);
    INSERT INTO entry_trigrams(entry_trigrams, rank) VALUES('usermerge', 16);
    INSERT INTO entry_grams(entry_grams, rank) VALUES('usermerge', 16);
    INSERT INTO entry_trigrams(entry_trigrams, rank) VALUES('crisismerge', 64);
    INSERT INTO entry_grams(entry_grams, rank) VALUES('crisismerge', 64);
    )sql",
    // Counts every hide, restore and delete, in every process: what a
    // remembered page end rests on holds only while it stands still.
    R"sql(
    CREATE TABLE moderation_epoch(n INTEGER NOT NULL);
    INSERT INTO moderation_epoch VALUES(0);
    )sql",
    // Every segment costs each trigram of a search a lookup: merging 4 at a
    // time keeps far fewer of them than 16, for more merge work per report
    // (measured: about 8k reports/s with p99 under 20 ms, against 12k).
    R"sql(
    INSERT INTO entry_trigrams(entry_trigrams, rank) VALUES('usermerge', 4);
    INSERT INTO entry_grams(entry_grams, rank) VALUES('usermerge', 4);
    INSERT INTO entry_trigrams(entry_trigrams, rank) VALUES('crisismerge', 16);
    INSERT INTO entry_grams(entry_grams, rank) VALUES('crisismerge', 16);
    )sql",
    // Both indexes anew, keyed by the negated id (see the top of
    // sqlite_store.cpp). Rows that deleted entries left in the old ones are not carried over.
    R"sql(
    DROP TABLE entry_trigrams;
    DROP TABLE entry_grams;
    CREATE VIRTUAL TABLE entry_trigrams USING fts5(
      haystack, tokenize = 'trigram case_sensitive 1', content = '', detail = full);
    CREATE VIRTUAL TABLE entry_grams USING fts5(
      grams, tokenize = 'ascii', content = '', detail = none, columnsize = 0);
    )sql" MERGE_SETTINGS("entry_trigrams") MERGE_SETTINGS("entry_grams") FILL_SEARCH_INDEXES,
    // The index of long grams (long_grams.h), beside the trigrams:
    // searches whose every trigram is common look them up. The next
    // migration fills it.
    CREATE_LONG_GRAMS,
    // Long grams of both kinds, anew: a store filled by the migration before
    // this one, when it filled the index, holds only the first kind.
    "DROP TABLE entry_long_grams;" CREATE_LONG_GRAMS FILL_LONG_GRAMS,
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
constexpr int kNewestFirstIndexes = 4; // the migration that rebuilds both indexes
constexpr int kLongGrams = 6;          // the one that fills the index of long grams

} // namespace

Entry read_entry(Stmt &s)
{
    Entry e;
    e.id = s.i64(0);
    e.name = s.str(1);
    e.ident = s.str(2);
    e.year = s.str(3);
    e.event = s.str(4);
    e.created_ms = s.i64(5);
    e.address = s.str(6);
    e.status = s.i64(7) == 0 ? Status::Listed : Status::Hidden;
    return e;
}

// Polled by SQLite every few thousand steps of its virtual machine, a
// fraction of a millisecond, and nonzero interrupts the statement.
int stop_asked(void *stop) { return static_cast<const std::atomic<bool> *>(stop)->load() ? 1 : 0; }

void migrate(sqlite3 *writer, const std::atomic<bool> *stop)
{
    int version = operation("read the schema version",
                            [&] { return static_cast<int>(pragma_int(writer, "PRAGMA user_version")); });
    if (version > kSchemaVersion)
        throw StoreError("database schema version " + std::to_string(version)
                         + " is newer than this program understands (" + std::to_string(kSchemaVersion) + ")");
    if (stop)
        sqlite3_progress_handler(writer, 1000, stop_asked, const_cast<std::atomic<bool> *>(stop));
    struct NoHandler
    {
        sqlite3 *db;
        ~NoHandler() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } no_handler{writer};
    while (version < kSchemaVersion) {
        try {
            operation(("upgrade the schema from version " + std::to_string(version)).c_str(), [&] {
                Transaction tx(writer, "BEGIN IMMEDIATE");
                // Another process may have migrated while this one waited for the lock.
                version = static_cast<int>(pragma_int(writer, "PRAGMA user_version"));
                if (version < kSchemaVersion) {
                    if (version == kNewestFirstIndexes && pragma_int(writer, "SELECT count(*) FROM entries") > 0)
                        log::notice("store: rebuilding the search indexes once, newest first; this reads every entry");
                    if (version == kLongGrams && pragma_int(writer, "SELECT count(*) FROM entries") > 0)
                        log::notice("store: building the index of long grams once; this reads every entry");
                    exec(writer, kMigrations[version]);
                    ++version;
                    exec(writer, ("PRAGMA user_version = " + std::to_string(version)).c_str());
                }
                tx.commit();
            });
        } catch (const Error &e) {
            if (e.primary_code() == SQLITE_INTERRUPT && stop && stop->load())
                throw StoreInterrupted(
                    std::string("store: the schema upgrade was stopped and rolled back; the next start "
                                "redoes it (")
                    + e.what() + ")");
            throw;
        }
    }
}

void rebuild_search_indexes(sqlite3 *db)
{
    operation("rebuild the search indexes", [&] {
        Transaction tx(db, "BEGIN IMMEDIATE");
        exec(
            db,
            "INSERT INTO entry_trigrams(entry_trigrams) VALUES('delete-all');"
            "INSERT INTO entry_grams(entry_grams) VALUES('delete-all');"
            "INSERT INTO entry_long_grams(entry_long_grams) VALUES('delete-all');" FILL_SEARCH_INDEXES FILL_LONG_GRAMS);
        tx.commit();
    });
}

} // namespace parvellan::sqlite
