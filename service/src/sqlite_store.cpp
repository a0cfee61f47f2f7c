// SQLite backend: one file in WAL mode, a single writer connection and a
// small pool of reader connections. Substring search runs on two contentless
// FTS5 indexes: trigrams for three characters and more, and single-character
// and character-pair tokens for shorter queries, which the trigram index
// silently cannot answer. Both key an entry by its negated id, so that their
// natural (ascending) order is newest first: FTS5 walks its rowids upwards
// several times faster than downwards, most of all across many segments.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "page_anchors.h"
#include "rare_pieces.h"
#include "store.h"
#include "text.h"
#include "log.h"

namespace parvellan {
namespace {

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(st_, i, v));
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  void reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  std::int64_t i64(int c) { return sqlite3_column_int64(st_, c); }
  std::string str(int c) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, c))) : std::string();
  }
  bool null(int c) { return sqlite3_column_type(st_, c) == SQLITE_NULL; }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Resets a statement on every way out of a scope.
struct Use {
  explicit Use(Stmt& s) : s(s) {}
  ~Use() { s.reset(); }
  Stmt& s;
};

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw StoreError("sqlite: " + msg);
  }
}

std::int64_t pragma_int(sqlite3* db, const char* sql) {
  Stmt s(db, sql);
  return s.step() ? s.i64(0) : 0;
}

#define ENTRY_COLUMNS "e.id, e.name, e.ident, e.year, e.event, e.created_ms, e.address, e.status"

Entry read_entry(Stmt& s) {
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

// What migrations 2 and 4 set, for an index created later.
#define MERGE_SETTINGS(index)                                                 \
  "INSERT INTO " index "(" index ", rank) VALUES('automerge', 0);"            \
  "INSERT INTO " index "(" index ", rank) VALUES('usermerge', 4);"            \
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
#define FILL_INDEX(index, column, keys)                                                               \
  "INSERT INTO " index "(" index ", rank) VALUES('hashsize', 16384);"                                \
  "INSERT INTO " index "(" index ", rank) VALUES('crisismerge', 4);"                                 \
  "INSERT INTO " index "(rowid, " column ") SELECT -id, " keys "(name, ident, event) FROM entries"   \
  " ORDER BY id DESC;"                                                                                \
  "INSERT INTO " index "(" index ") VALUES('optimize');"                                             \
  "INSERT INTO " index "(" index ", rank) VALUES('crisismerge', 16);"                                \
  "INSERT INTO " index "(" index ", rank) VALUES('hashsize', 1048576);"
#define FILL_SEARCH_INDEXES \
  FILL_INDEX("entry_trigrams", "haystack", "search_haystack") FILL_INDEX("entry_grams", "grams", "search_grams")

// Each migration brings the schema from version i to i + 1.
const char* const kMigrations[] = {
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
    // Both indexes anew, keyed by the negated id (see the top of this
    // file). Rows that deleted entries left in the old ones are not carried over.
    R"sql(
    DROP TABLE entry_trigrams;
    DROP TABLE entry_grams;
    CREATE VIRTUAL TABLE entry_trigrams USING fts5(
      haystack, tokenize = 'trigram case_sensitive 1', content = '', detail = full);
    CREATE VIRTUAL TABLE entry_grams USING fts5(
      grams, tokenize = 'ascii', content = '', detail = none, columnsize = 0);
    )sql" MERGE_SETTINGS("entry_trigrams") MERGE_SETTINGS("entry_grams") FILL_SEARCH_INDEXES,
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
constexpr int kNewestFirstIndexes = 4;  // the migration that rebuilds both indexes

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

// Only the writer creates the file: a reader opened after the file was
// deleted must fail rather than serve a new, empty database.
DbHandle open_connection(const std::string& path, const StoreOptions& opts, bool create = false) {
  sqlite3* raw = nullptr;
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

// Deleted, or another file renamed over it: what this connection writes
// would then reach no database that a restart opens.
bool file_has_moved(sqlite3* db) {
  int moved = 0;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

// One way of finding a search's entries, newest first. page: ?1 match
// text, ?2 limit, ?3 offset, ?4 only ids below this; newer: how many
// entries above id ?2 match ?1. A plan that verifies checks each candidate
// for ?5, the folded search text. Unused parameters are left unbound.
struct Plan {
  Stmt page, newer;
  bool verifies = false;
};

#define FROM_GRAMS " FROM entry_grams g JOIN entries e ON e.id = -g.rowid WHERE entry_grams MATCH ?1"
#define FROM_TRIGRAMS " FROM entry_trigrams g JOIN entries e ON e.id = -g.rowid WHERE entry_trigrams MATCH ?1"
#define CONTAINS_SEARCH " AND haystack_contains(e.name, e.ident, e.event, ?5)"

// search_haystack(name, ident, event) and search_grams(...): what the
// indexes hold for those fields, for migrations and rebuilds in SQL;
// haystack_contains(name, ident, event, folded): whether the search text
// occurs in what the trigram index holds for the fields, which is exactly
// what its phrase of all the text's trigrams matches.
std::string_view text_view(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}
std::string text_arg(sqlite3_value* v) { return std::string(text_view(v)); }

void search_key_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    const std::string out = sqlite3_user_data(ctx)
                                ? search_grams(text_arg(argv[0]), text_arg(argv[1]), text_arg(argv[2]))
                                : search_haystack(text_arg(argv[0]), text_arg(argv[1]), text_arg(argv[2]));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// A reader's allowance of candidates to check for one request: a search
// whose rare trigrams come mostly together with common ones (an
// identifier's digits, say) would otherwise check half the register.
struct Checks {
  std::int64_t left = 0;
  bool exhausted = false;
};

void contains_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* checks = static_cast<Checks*>(sqlite3_user_data(ctx));
  if (--checks->left < 0) {
    checks->exhausted = true;
    sqlite3_result_error(ctx, "too many candidates", -1);
    return;
  }
  const std::string_view needle = text_view(argv[3]);
  try {
    // Without the separator in it, the text can only occur within one field.
    static_assert(text::kFieldSeparator < 0x80, "the separator is one byte of UTF-8");
    if (needle.find(static_cast<char>(text::kFieldSeparator)) != std::string_view::npos) {
      const std::string haystack = search_haystack(text_arg(argv[0]), text_arg(argv[1]), text_arg(argv[2]));
      sqlite3_result_int(ctx, haystack.find(needle) != std::string::npos);
      return;
    }
    for (int i = 0; i < 3; ++i) {
      const auto found = text::folded_contains(text_view(argv[i]), needle);
      if (!found) throw StoreError("stored text is not UTF-8");
      if (*found) {
        sqlite3_result_int(ctx, 1);
        return;
      }
    }
    sqlite3_result_int(ctx, 0);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

void add_search_functions(sqlite3* db) {
  static int grams_flag = 1;
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  if (sqlite3_create_function(db, "search_haystack", 3, flags, nullptr, search_key_function, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_create_function(db, "search_grams", 3, flags, &grams_flag, search_key_function, nullptr, nullptr) !=
          SQLITE_OK)
    throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
}

void add_contains_function(sqlite3* db, Checks* checks) {
  const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;  // not deterministic: it counts
  if (sqlite3_create_function(db, "haystack_contains", 4, flags, checks, contains_function, nullptr, nullptr) !=
      SQLITE_OK)
    throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
}

struct Reader {
  Checks checks;  // first, as the connection's function points to it
  explicit Reader(DbHandle handle)
      : conn(std::move(handle)),
        db((add_contains_function(conn.get(), &checks), conn.get())),  // before the statements that call it
        everything{{db, "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.status = 0 AND e.id < ?4"
                        " ORDER BY e.id DESC LIMIT ?2 OFFSET ?3"},
                   {db, "SELECT count(*) FROM entries e WHERE e.status = 0 AND e.id > ?2"}},
        by_gram{{db, "SELECT " ENTRY_COLUMNS FROM_GRAMS " AND g.rowid > -?4 AND e.status = 0"
                     " ORDER BY g.rowid LIMIT ?2 OFFSET ?3"},
                {db, "SELECT count(*)" FROM_GRAMS " AND g.rowid < -?2 AND e.status = 0"}},
        by_trigram{{db, "SELECT " ENTRY_COLUMNS FROM_TRIGRAMS " AND g.rowid > -?4 AND e.status = 0"
                        " ORDER BY g.rowid LIMIT ?2 OFFSET ?3"},
                   {db, "SELECT count(*)" FROM_TRIGRAMS " AND g.rowid < -?2 AND e.status = 0"}},
        by_rare_trigrams{{db, "SELECT " ENTRY_COLUMNS FROM_TRIGRAMS " AND g.rowid > -?4 AND e.status = 0"
                              CONTAINS_SEARCH " ORDER BY g.rowid LIMIT ?2 OFFSET ?3"},
                         {db, "SELECT count(*)" FROM_TRIGRAMS " AND g.rowid < -?2 AND e.status = 0"
                              CONTAINS_SEARCH},
                         true} {}
  DbHandle conn;  // first, so it closes after the statements are finalised
  sqlite3* db;
  Plan everything, by_gram, by_trigram, by_rare_trigrams;
  // The newest matches of one trigram, for how rare it is (RarePieces).
  Stmt newest{db, "SELECT rowid FROM entry_trigrams WHERE entry_trigrams MATCH ?1 ORDER BY rowid LIMIT ?2"};
  Stmt begin{db, "BEGIN"}, commit{db, "COMMIT"};
  Stmt high_water{db, "SELECT max(id) FROM entries"};
  Stmt epoch{db, "SELECT n FROM moderation_epoch"};
  Stmt data_version{db, "PRAGMA data_version"};
  std::int64_t seen_version = -1;
  std::chrono::steady_clock::time_point deadline;
};

// The query as one FTS5 phrase, so no character has a meaning of its own.
std::string fts_phrase(const std::string& s) {
  std::string out(s.size() + 2 + static_cast<std::size_t>(std::count(s.begin(), s.end(), '"')), '"');
  std::size_t at = 1;
  for (char c : s) {
    if (c == '"') ++at;  // doubled: the slot already holds a quote
    out[at++] = c;
  }
  return out;
}

// SQLite's allocation counters sit behind one process-wide mutex that every
// sqlite3_malloc takes; FTS5 queries allocate constantly, so concurrent
// searches queued on it. Nothing here reads those counters. The setting only
// takes effect before SQLite initialises; later it is refused, harmlessly.
void disable_memory_statistics() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

int past_deadline(void* p) {
  auto* r = static_cast<Reader*>(p);
  return std::chrono::steady_clock::now() > r->deadline ? 1 : 0;
}

class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, const StoreOptions& opts)
      : path_(path), opts_(opts), writer_handle_((disable_memory_statistics(), open_connection(path, opts, true))),
        writer_(writer_handle_.get()) {
    exec(writer_, "PRAGMA journal_mode = WAL");
    exec(writer_, "PRAGMA synchronous = FULL");
    add_search_functions(writer_);
    migrate();
    stmts_ = std::make_unique<WriterStmts>(writer_);
    start_checkpointer();
  }

  ~SqliteStore() override {
    {
      std::lock_guard lk(checkpoint_mu_);
      checkpoint_stop_ = true;
    }
    checkpoint_cv_.notify_one();
    if (checkpointer_.joinable()) checkpointer_.join();
  }

  ListResult list(const Query& q) override {
    auto lease = borrow(q.bound);
    if (!lease.reader) return {true, {}};
    Reader& r = *lease.reader;
    r.deadline = std::chrono::steady_clock::now() + q.bound;
    sqlite3_progress_handler(r.db, 2000, past_deadline, &r);
    const std::int64_t offset = (q.page - 1) * q.page_size;
    try {
      const Search s = plan_for(r, q.folded);
      r.checks = {kChecksPerRequest + kChecksPerRow * (offset + q.page_size), false};
      try {
        return run(r, s, q);
      } catch (const StoreError&) {
        if (!r.checks.exhausted) throw;
        sqlite3_exec(r.db, "ROLLBACK", nullptr, nullptr, nullptr);  // if a snapshot is open
        rare_.prefer_plain(q.folded);
        return run(r, phrase(r, q.folded), q);
      }
    } catch (const StoreError&) {
      const bool timed_out = sqlite3_errcode(r.db) == SQLITE_INTERRUPT;
      sqlite3_exec(r.db, "ROLLBACK", nullptr, nullptr, nullptr);  // if a snapshot is open
      if (timed_out) return {true, {}};
      throw;
    }
  }

  // data_version changes for a connection when any other connection, in
  // any process, has committed since it last asked. A change committed
  // before this call is therefore seen by this reader now or was seen by
  // some reader earlier, and either way the generation has moved.
  std::optional<std::uint64_t> version() override {
    auto lease = borrow(std::chrono::milliseconds(100));
    if (!lease.reader) return std::nullopt;
    Reader& r = *lease.reader;
    Use use(r.data_version);
    const std::int64_t v = r.data_version.step() ? r.data_version.i64(0) : -1;
    if (v != r.seen_version) {
      r.seen_version = v;
      generation_.fetch_add(1);
    }
    return generation_.load();
  }

  std::vector<StoreOutcome> insert_batch(const std::vector<NewEntry>& batch,
                                          const Limits& limits) override {
    // Whatever happens, readers must not trust what they saw before.
    struct Bump {
      std::atomic<std::uint64_t>& g;
      ~Bump() { g.fetch_add(1); }
    } bump{generation_};
    std::lock_guard lk(writer_mu_);
    if (moved_) throw StoreError(kMovedMessage);
    std::vector<StoreOutcome> out;
    out.reserve(batch.size());
    auto& s = *stmts_;
    Use b(s.begin);
    s.begin.step();
    try {
      // Checked under the write lock, so no commit of this process can
      // slip in between; it is checked again once the batch is on disk.
      if (file_has_moved(writer_)) {
        moved_ = true;
        log::notice(std::string("store: ") + kMovedMessage);
        throw StoreError(kMovedMessage);
      }
      std::vector<std::pair<std::int64_t, const NewEntry*>> stored;
      for (const auto& n : batch) {
        out.push_back(insert_one(n, limits));
        if (out.back() == StoreOutcome::Ok) stored.emplace_back(sqlite3_last_insert_rowid(writer_), &n);
      }
      // Newest first, so that the negated ids rise: FTS5 writes out what it
      // holds in memory, a segment each time, whenever a rowid does not.
      for (auto it = stored.rbegin(); it != stored.rend(); ++it) index(it->first, *it->second);
    } catch (...) {
      sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    // A COMMIT that fails may still have written its commit record, which
    // the next start then recovers: neither "stored" nor "not stored" is
    // known, and Linux may also have dropped the pages the failed fsync
    // covered, so a later fsync would prove nothing.
    try {
      Use c(s.commit);
      s.commit.step();

    } catch (const StoreError& e) {
      stop_durability_unknown(std::string("a commit failed: ") + e.what());
    }
    if (file_has_moved(writer_))
      stop_durability_unknown("the database file was deleted or replaced during a commit");
    return out;
  }

  // FTS5 merges its index segments as they pile up; left to automerge, a
  // commit now and then does tens of milliseconds of merging while its
  // batch waits for the answer. Here the same work runs in bounded steps
  // after the batch is answered. A step needs no fsync of its own: the
  // next batch's fsync covers the WAL up to there, and a step lost in a
  // crash is merely redone.
  void maintain() override {
    std::lock_guard lk(writer_mu_);
    if (moved_) return;
    auto& s = *stmts_;
    try {
      {
        Use u(s.sync_normal);
        s.sync_normal.step();
      }
      Use b(s.begin);
      s.begin.step();
      try {
        for (Stmt* m : {&s.merge_trigrams, &s.merge_grams}) {
          Use u(*m);
          m->bind(1, kMergePages);
          m->step();
        }
        Use c(s.commit);
        s.commit.step();
      } catch (...) {
        sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    } catch (const StoreError& e) {
      log::warning(std::string("store: index merge step failed: ") + e.what());
    }
    // Batches must never commit at less than FULL: if this fails, no
    // batch may follow.
    try {
      Use u(s.sync_full);
      s.sync_full.step();
    } catch (const StoreError& e) {
      stop_durability_unknown(std::string("cannot restore synchronous = FULL: ") + e.what());
    }
  }

  std::vector<Entry> all_entries(std::int64_t limit, std::int64_t offset) override {
    std::lock_guard lk(writer_mu_);
    Stmt s(writer_, "SELECT " ENTRY_COLUMNS
" FROM entries e ORDER BY e.id DESC LIMIT ?1 OFFSET ?2");
    s.bind(1, limit).bind(2, offset);
    std::vector<Entry> out;
    while (s.step()) out.push_back(read_entry(s));
    return out;
  }

  bool set_status(std::int64_t id, Status st) override {
    return moderate("UPDATE entries SET status = ?2 WHERE id = ?1", id, static_cast<std::int64_t>(st));
  }

  // The index rows of a deleted entry stay behind: every search joins on
  // entries, and ids are never reused, so they can never be served again.
  // Rebuilding them for a contentless delete would have to reproduce the
  // exact tokens, which a changed case table would silently break.
  bool remove(std::int64_t id) override { return moderate("DELETE FROM entries WHERE id = ?1", id); }

 private:
  static std::int64_t single(Stmt& s) {
    Use u(s);
    return s.step() ? s.i64(0) : 0;
  }

  // A plan and what it is given.
  struct Search {
    Plan& plan;
    std::string match, needle;
    void bind(Stmt& st) const {
      if (!match.empty()) st.bind(1, match);
      if (plan.verifies) st.bind(5, needle);
    }
  };

  // Up to four characters, the phrase of all the text's trigrams is cheap;
  // past that, each further common trigram makes it walk one more long
  // list, and only the rarest ones are looked up.
  static constexpr std::size_t kRarePlanFrom = 5;
  static constexpr std::size_t kRareLookedUp = 2;

  // How many candidates the rare trigrams may give before the phrase of
  // all trigrams answers instead: a few times what a page usually needs
  // (measured: about 2.5 candidates a match for "rude price"), and a
  // millisecond or two of checking at most.
  static constexpr std::int64_t kChecksPerRequest = 500;
  static constexpr std::int64_t kChecksPerRow = 10;

  ListResult run(Reader& r, const Search& s, const Query& q) {
    if (q.page < PageAnchors::kFromPage)
      return {false, read_page(s, q.page_size, (q.page - 1) * q.page_size, INT64_MAX)};
    return list_from_anchor(r, s, q);
  }

  static Search phrase(Reader& r, const std::u32string& folded) {
    return {r.by_trigram, fts_phrase(text::encode_utf8(folded)), {}};
  }

  Search plan_for(Reader& r, const std::u32string& folded) {
    if (folded.empty()) return {r.everything, {}, {}};
    if (folded.size() < 3) return {r.by_gram, text::gram_token(folded), {}};
    if (folded.size() < kRarePlanFrom || rare_.plain_preferred(folded)) return phrase(r, folded);
    std::string match;
    std::optional<std::int64_t> newest_id;
    auto measure = [&](const std::u32string& t) {
      if (!newest_id) newest_id = single(r.high_water);
      return sample(r, t, *newest_id);
    };
    for (const auto& t : rare_.rarest(folded, 3, kRareLookedUp, measure))
      match += (match.empty() ? "" : " AND ") + fts_phrase(text::encode_utf8(t));
    return {r.by_rare_trigrams, match, text::encode_utf8(folded)};
  }

  // Rowids are negated ids.
  RarePieces::Sample sample(Reader& r, const std::u32string& trigram, std::int64_t newest_id) {
    RarePieces::Sample s;
    s.newest_id = newest_id;
    Use u(r.newest);
    r.newest.bind(1, fts_phrase(text::encode_utf8(trigram))).bind(2, RarePieces::kSampled);
    while (r.newest.step()) {
      ++s.found;
      s.deepest_id = -r.newest.i64(0);
    }
    return s;
  }

  std::vector<Entry> read_page(const Search& s, std::int64_t limit, std::int64_t offset, std::int64_t below) {
    Use u(s.plan.page);
    s.bind(s.plan.page);
    s.plan.page.bind(2, limit).bind(3, offset).bind(4, below);
    std::vector<Entry> out;
    while (s.plan.page.step()) out.push_back(read_entry(s.plan.page));
    return out;
  }

  // All in one read transaction, so every count and the page itself see
  // the same snapshot.
  ListResult list_from_anchor(Reader& r, const Search& s, const Query& q) {
    {
      Use b(r.begin);
      r.begin.step();
    }
    const std::int64_t epoch = single(r.epoch), high_water = single(r.high_water);
    const auto seek = anchors_.seek(q, epoch, high_water, [&](std::int64_t above) {
      Stmt& newer = s.plan.newer;
      Use u(newer);
      s.bind(newer);
      newer.bind(2, above);
      return newer.step() ? newer.i64(0) : std::int64_t{0};
    });
    ListResult out{false, read_page(s, q.page_size, seek.skip, seek.below)};
    {
      Use c(r.commit);
      r.commit.step();
    }
    anchors_.learn(q, epoch, high_water, out.entries);
    return out;
  }

  // Hide, restore and delete: the change and the epoch's step commit
  // together, so no reader sees one without the other.
  bool moderate(const char* sql, std::int64_t id, std::optional<std::int64_t> value = std::nullopt) {
    std::lock_guard lk(writer_mu_);
    generation_.fetch_add(1);
    exec(writer_, "BEGIN IMMEDIATE");
    try {
      {
        Stmt change(writer_, sql);
        change.bind(1, id);
        if (value) change.bind(2, *value);
        change.step();
      }
      const bool found = sqlite3_changes(writer_) > 0;
      exec(writer_, "UPDATE moderation_epoch SET n = n + 1");
      exec(writer_, "COMMIT");
      return found;
    } catch (...) {
      sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  struct WriterStmts {
    explicit WriterStmts(sqlite3* db)
        : begin(db, "BEGIN IMMEDIATE"),
          commit(db, "COMMIT"),
          last_from(db, "SELECT max(created_ms) FROM entries WHERE rate_key = ?1"),
          count_since(db, "SELECT count(*) FROM entries WHERE rate_key = ?1 AND created_ms > ?2"),
          exists(db, "SELECT 1 FROM entries WHERE duplicate_key = ?1"),
          insert(db,
                 "INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key,"
                 " status, duplicate_key) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8)"),
          insert_trigrams(db, "INSERT INTO entry_trigrams(rowid, haystack) VALUES(?1, ?2)"),
          insert_grams(db, "INSERT INTO entry_grams(rowid, grams) VALUES(?1, ?2)"),
          merge_trigrams(db, "INSERT INTO entry_trigrams(entry_trigrams, rank) VALUES('merge', ?1)"),
          merge_grams(db, "INSERT INTO entry_grams(entry_grams, rank) VALUES('merge', ?1)"),
          sync_normal(db, "PRAGMA synchronous = NORMAL"),
          sync_full(db, "PRAGMA synchronous = FULL") {}
    Stmt begin, commit, last_from, count_since, exists, insert, insert_trigrams, insert_grams;
    Stmt merge_trigrams, merge_grams, sync_normal, sync_full;
  };

  StoreOutcome insert_one(const NewEntry& n, const Limits& limits) {
    auto& s = *stmts_;
    if (limits.min_interval_ms > 0) {
      Use u(s.last_from);
      s.last_from.bind(1, n.rate_key);
      if (s.last_from.step() && !s.last_from.null(0) &&
          n.now_ms - s.last_from.i64(0) < limits.min_interval_ms)
        return StoreOutcome::TooFast;
    }
    if (limits.daily_limit > 0) {
      Use u(s.count_since);
      s.count_since.bind(1, n.rate_key).bind(2, n.now_ms - 86'400'000);
      if (s.count_since.step() && s.count_since.i64(0) >= limits.daily_limit)
        return StoreOutcome::DailyLimit;
    }
    {
      Use u(s.exists);
      s.exists.bind(1, n.duplicate_key);
      if (s.exists.step()) return StoreOutcome::Duplicate;
    }
    {
      Use u(s.insert);
      s.insert.bind(1, n.name).bind(2, n.ident).bind(3, n.year).bind(4, n.event);
      s.insert.bind(5, n.now_ms).bind(6, n.address).bind(7, n.rate_key).bind(8, n.duplicate_key);
      s.insert.step();
    }
    return StoreOutcome::Ok;
  }

  void index(std::int64_t id, const NewEntry& n) {
    auto& s = *stmts_;
    {
      Use u(s.insert_trigrams);
      s.insert_trigrams.bind(1, -id).bind(2, n.search_text);
      s.insert_trigrams.step();
    }
    {
      Use u(s.insert_grams);
      s.insert_grams.bind(1, -id).bind(2, n.grams);
      s.insert_grams.step();
    }
  }

  void migrate() {
    int version = static_cast<int>(pragma_int(writer_, "PRAGMA user_version"));
    if (version > kSchemaVersion)
      throw StoreError("database schema version " + std::to_string(version) +
                       " is newer than this program understands (" +
                       std::to_string(kSchemaVersion) + ")");
    while (version < kSchemaVersion) {
      exec(writer_, "BEGIN IMMEDIATE");
      try {
        // Another process may have migrated while this one waited for the lock.
        version = static_cast<int>(pragma_int(writer_, "PRAGMA user_version"));
        if (version < kSchemaVersion) {
          if (version == kNewestFirstIndexes && pragma_int(writer_, "SELECT count(*) FROM entries") > 0)
            log::notice("store: rebuilding the search indexes once, newest first; this reads every entry");
          exec(writer_, kMigrations[version]);
          ++version;
          exec(writer_, ("PRAGMA user_version = " + std::to_string(version)).c_str());
        }
        exec(writer_, "COMMIT");
      } catch (...) {
        sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
  }

  // Checkpoints copy the WAL into the database file and fsync it. Run by
  // the committing connection, they stall whichever batch crosses the
  // threshold; here a connection of their own does them while the writer
  // carries on (a passive checkpoint never blocks it).
  static constexpr int kCheckpointFrames = 1000;
  // Pages of merge work per index and step: a few milliseconds, yet enough
  // to keep up with what batches add.
  static constexpr std::int64_t kMergePages = 32;

  static int on_wal_commit(void* self, sqlite3*, const char*, int frames) {
    if (frames >= kCheckpointFrames) {
      auto* store = static_cast<SqliteStore*>(self);
      {
        std::lock_guard lk(store->checkpoint_mu_);
        store->checkpoint_due_ = true;
      }
      store->checkpoint_cv_.notify_one();
    }
    return SQLITE_OK;
  }

  void start_checkpointer() {
    DbHandle db = open_connection(path_, opts_);
    sqlite3_wal_autocheckpoint(writer_, 0);
    sqlite3_wal_hook(writer_, on_wal_commit, this);
    checkpointer_ = std::thread([this, db = std::move(db)] {
      for (;;) {
        {
          std::unique_lock lk(checkpoint_mu_);
          checkpoint_cv_.wait(lk, [&] { return checkpoint_due_ || checkpoint_stop_; });
          if (checkpoint_stop_) return;
          checkpoint_due_ = false;
        }
        const int rc = sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        // Busy only means another checkpoint runs; the next commit asks again.
        // A failed write or fsync of the database file is a failed fsync
        // like any other.
        if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_FULL)
          stop_durability_unknown(std::string("a checkpoint failed: ") + sqlite3_errmsg(db.get()));
      }
    });
  }

  struct Lease {
    SqliteStore* owner = nullptr;
    std::unique_ptr<Reader> reader;
    Lease() = default;
    Lease(SqliteStore* o, std::unique_ptr<Reader> r) : owner(o), reader(std::move(r)) {}
    Lease(Lease&& o) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (reader) owner->give_back(std::move(reader));
    }
  };

  Lease borrow(std::chrono::milliseconds bound) {
    std::unique_lock lk(pool_mu_);
    if (idle_.empty() && open_readers_ < opts_.read_connections) {
      ++open_readers_;
      lk.unlock();
      try {
        DbHandle db = open_connection(path_, opts_);
        // Readers share pages through the OS page cache rather than each
        // keeping a large private cache.
        exec(db.get(), "PRAGMA mmap_size = 1073741824");
        exec(db.get(), "PRAGMA cache_size = -2000");
        return Lease(this, std::make_unique<Reader>(std::move(db)));
      } catch (...) {
        std::lock_guard relk(pool_mu_);
        --open_readers_;
        throw;
      }
    }
    if (!pool_cv_.wait_for(lk, bound, [&] { return !idle_.empty(); })) return {};
    auto r = std::move(idle_.back());
    idle_.pop_back();
    return Lease(this, std::move(r));
  }

  void give_back(std::unique_ptr<Reader> r) {
    {
      std::lock_guard lk(pool_mu_);
      idle_.push_back(std::move(r));
    }
    pool_cv_.notify_one();
  }

  static constexpr const char* kMovedMessage =
      "the database file was deleted or replaced while the service ran; writes are refused until a restart";

  // Members are destroyed bottom up: readers and the writer's statements
  // before the writer's connection.
  std::string path_;
  StoreOptions opts_;
  DbHandle writer_handle_;
  sqlite3* writer_;
  std::mutex writer_mu_;
  std::unique_ptr<WriterStmts> stmts_;
  bool moved_ = false;  // under writer_mu_

  std::mutex checkpoint_mu_;
  std::condition_variable checkpoint_cv_;
  bool checkpoint_due_ = false, checkpoint_stop_ = false;
  std::thread checkpointer_;

  PageAnchors anchors_;
  RarePieces rare_;

  std::atomic<std::uint64_t> generation_{0};
  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::vector<std::unique_ptr<Reader>> idle_;
  int open_readers_ = 0;
};

}  // namespace

std::unique_ptr<Store> open_sqlite(const std::string& path, const StoreOptions& opts) {
  return std::make_unique<SqliteStore>(path, opts);
}

void reindex_sqlite(const std::string& path) {
  open_sqlite(path, {}).reset();  // the schema, up to date
  DbHandle db = open_connection(path, {});
  add_search_functions(db.get());
  exec(db.get(), "BEGIN IMMEDIATE");
  try {
    exec(db.get(),
         "INSERT INTO entry_trigrams(entry_trigrams) VALUES('delete-all');"
         "INSERT INTO entry_grams(entry_grams) VALUES('delete-all');" FILL_SEARCH_INDEXES "COMMIT");
  } catch (...) {
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace parvellan
