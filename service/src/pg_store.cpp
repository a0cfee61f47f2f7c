// PostgreSQL backend. Any number of service instances may share one
// database: every batch of reports takes one transaction-scoped advisory
// lock, so the rate-limit and duplicate checks of all instances are
// serialised and ids follow commit order, which is the order lists use.
// Searches of three characters and more use a pg_trgm GIN index on the
// folded text; shorter ones use a side table of single characters and
// character pairs, read backwards in id order so the newest come first.
// Longer searches first walk the newest entries holding their rarest
// character pair in that table, checking the whole text on a bounded
// number of them, and fall back to the trigram index past that.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "candidate_allowance.h"
#include "page_anchors.h"
#include "rare_pieces.h"
#include "report_rules.h"
#include "store.h"
#include "text.h"

namespace parvellan {
namespace {

constexpr long long kInsertLockKey = 0x5061727665'6c01LL;

struct Result {
  PGresult* r;
  explicit Result(PGresult* r) : r(r) {}
  ~Result() { PQclear(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int rows() const { return PQntuples(r); }
  std::string str(int row, int col) const {
    return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
  }
  std::int64_t i64(int row, int col) const { return std::stoll(PQgetvalue(r, row, col)); }
  bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
};

std::string sqlstate(PGresult* r) {
  const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  return s ? s : "";
}

// Only the primary message: the detail line can quote stored values.
std::string message(PGresult* r, PGconn* c) {
  const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  return m ? m : PQerrorMessage(c);
}

class Conn {
 public:
  explicit Conn(const std::string& uri) : c_(PQconnectdb(uri.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK) {
      std::string m = PQerrorMessage(c_);
      PQfinish(c_);
      throw StoreError("postgresql: cannot connect: " + m);
    }
    exec("SET client_encoding = 'UTF8'");
  }
  ~Conn() { PQfinish(c_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // A broken connection is re-established before the next use.
  void ensure() {
    if (PQstatus(c_) != CONNECTION_OK) PQreset(c_);
    if (PQstatus(c_) != CONNECTION_OK) throw StoreError("postgresql: connection lost");
  }

  void exec(const char* sql) {
    Result r(PQexec(c_, sql));
    auto st = PQresultStatus(r.r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
      throw StoreError(std::string("postgresql: ") + message(r.r, c_));
  }

  // Every value travels as a bound text parameter.
  std::unique_ptr<Result> query(const char* sql, const std::vector<std::string>& params,
                                std::string* state = nullptr) {
    std::vector<const char*> values;
    for (auto& p : params) values.push_back(p.c_str());
    auto r = std::make_unique<Result>(PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr,
                                                   values.data(), nullptr, nullptr, 0));
    auto st = PQresultStatus(r->r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      if (state) *state = sqlstate(r->r);
      throw StoreError(std::string("postgresql: ") + message(r->r, c_));
    }
    return r;
  }

  PGconn* raw() { return c_; }

 private:
  PGconn* c_;
};

const char* const kMigrations[] = {
    R"sql(
    CREATE EXTENSION IF NOT EXISTS pg_trgm;
    CREATE TABLE entries(
      id bigserial PRIMARY KEY,
      name text NOT NULL,
      ident text NOT NULL,
      year text NOT NULL,
      event text NOT NULL,
      created_ms bigint NOT NULL,
      address text NOT NULL,
      rate_key text NOT NULL,
      status integer NOT NULL DEFAULT 0,
      duplicate_key text NOT NULL UNIQUE,
      haystack text NOT NULL
    );
    CREATE INDEX entries_by_status ON entries(status, id);
    CREATE INDEX entries_by_rate_key ON entries(rate_key, created_ms);
    CREATE INDEX entries_by_trigram ON entries USING gin (haystack gin_trgm_ops);
    CREATE TABLE entry_grams(
      gram text NOT NULL,
      entry_id bigint NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
      PRIMARY KEY (gram, entry_id)
    );
    CREATE INDEX entry_grams_by_entry ON entry_grams(entry_id);
    )sql",
    // Counts every hide, restore and delete: remembered page ends hold only
    // while it stands still.
    R"sql(
    CREATE TABLE moderation_epoch(n bigint NOT NULL);
    INSERT INTO moderation_epoch VALUES (0);
    )sql",
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

#define ENTRY_COLUMNS "e.id, e.name, e.ident, e.year, e.event, e.created_ms, e.address, e.status"

std::vector<Entry> read_entries(const Result& r) {
  std::vector<Entry> out;
  for (int i = 0; i < r.rows(); ++i) {
    Entry e;
    e.id = r.i64(i, 0);
    e.name = r.str(i, 1);
    e.ident = r.str(i, 2);
    e.year = r.str(i, 3);
    e.event = r.str(i, 4);
    e.created_ms = r.i64(i, 5);
    e.address = r.str(i, 6);
    e.status = r.i64(i, 7) == 0 ? Status::Listed : Status::Hidden;
    out.push_back(std::move(e));
  }
  return out;
}

// The newest entries holding one pair ($5), below id $4, at most $6 of
// them, tested for the text ($1); and whether that walk stopped at its limit.
#define PAIR_WALK                                                                                  \
  "(SELECT entry_id FROM entry_grams WHERE gram = $5 AND entry_id < $4 ORDER BY entry_id DESC LIMIT $6)"
const char* const kPairPageSql = "SELECT " ENTRY_COLUMNS " FROM " PAIR_WALK " g JOIN entries e ON e.id = g.entry_id"
                                 " WHERE e.haystack LIKE $1 ESCAPE '\\' AND e.status = 0"
                                 " ORDER BY e.id DESC LIMIT $2 OFFSET $3";
const char* const kPairWalkFullSql =
    "SELECT count(*) FROM (SELECT 1 FROM entry_grams WHERE gram = $1 AND entry_id < $2"
    " ORDER BY entry_id DESC LIMIT $3) g";

std::string like_pattern(const std::string& s) {
  std::string p = "%";
  for (char c : s) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

class PgStore final : public Store {
 public:
  PgStore(const std::string& uri, const StoreOptions& opts) : uri_(uri), opts_(opts), writer_(uri) {
    migrate();
  }

  ListResult list(const Query& q) override {
    auto lease = borrow(q.bound);
    if (!lease.conn) return {true, {}};
    Conn& c = *lease.conn;
    // page: [$1 match,] limit, offset, ids below; newer: [$1 match,] above.
    const char* page_sql;
    const char* newer_sql;
    std::vector<std::string> match;
    if (q.folded.empty()) {
      page_sql = "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.status = 0 AND e.id < $3"
                 " ORDER BY e.id DESC LIMIT $1 OFFSET $2";
      newer_sql = "SELECT count(*) FROM entries e WHERE e.status = 0 AND e.id > $1";
    } else if (q.folded.size() < 3) {
      page_sql = "SELECT " ENTRY_COLUMNS " FROM entry_grams g JOIN entries e ON e.id = g.entry_id"
                 " WHERE g.gram = $1 AND g.entry_id < $4 AND e.status = 0"
                 " ORDER BY g.entry_id DESC LIMIT $2 OFFSET $3";
      newer_sql = "SELECT count(*) FROM entry_grams g JOIN entries e ON e.id = g.entry_id"
                  " WHERE g.gram = $1 AND g.entry_id > $2 AND e.status = 0";
      match = {text::gram_token(q.folded)};
    } else {
      page_sql = "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                 " AND e.id < $4 AND e.status = 0 ORDER BY e.id DESC LIMIT $2 OFFSET $3";
      newer_sql = "SELECT count(*) FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                  " AND e.id > $2 AND e.status = 0";
      match = {like_pattern(text::encode_utf8(q.folded))};
    }
    auto with = [&](std::vector<std::string> rest) {
      rest.insert(rest.begin(), match.begin(), match.end());
      return rest;
    };
    std::string state;
    bool in_transaction = false;
    try {
      c.ensure();
      const std::optional<std::string> pair = rarest_pair(c, q.folded, state);
      auto read_page = [&](const PageAnchors::Seek& at) {
        const std::vector<std::string> args = {std::to_string(q.page_size), std::to_string(at.skip),
                                               std::to_string(at.below)};
        if (pair) {
          // Every match holds the pair, so the walk meets the matches in
          // order: a full page, or a walk that ran out, is the answer.
          const std::string allowance = std::to_string(candidate_allowance(at.skip + q.page_size));
          auto rows = read_entries(*c.query(kPairPageSql, with({args[0], args[1], args[2], *pair, allowance}), &state));
          if (static_cast<std::int64_t>(rows.size()) == q.page_size ||
              c.query(kPairWalkFullSql, {*pair, args[2], allowance}, &state)->str(0, 0) != allowance)
            return rows;
          rare_.prefer_plain(q.folded);
        }
        return read_entries(*c.query(page_sql, with(args), &state));
      };
      if (q.page < PageAnchors::kFromPage) return {false, read_page({INT64_MAX, (q.page - 1) * q.page_size})};
      // One snapshot for the counts and the page.
      c.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      in_transaction = true;
      const std::int64_t epoch = c.query("SELECT n FROM moderation_epoch", {}, &state)->i64(0, 0);
      const std::int64_t high_water = c.query("SELECT coalesce(max(id), 0) FROM entries", {}, &state)->i64(0, 0);
      const auto seek = anchors_.seek(q, epoch, high_water, [&](std::int64_t above) {
        return c.query(newer_sql, with({std::to_string(above)}), &state)->i64(0, 0);
      });
      ListResult out{false, read_page(seek)};
      c.exec("COMMIT");
      anchors_.learn(q, epoch, high_water, out.entries);
      return out;
    } catch (const StoreError&) {
      if (in_transaction) PQclear(PQexec(c.raw(), "ROLLBACK"));
      if (state == "57014") return {true, {}};  // statement_timeout
      throw;
    }
  }

  // The side-table token of the search's rarest character pair, for
  // searches the trigram index answers. A text with the field separator in
  // it can match across fields, which no pair in the side table does.
  std::optional<std::string> rarest_pair(Conn& c, const std::u32string& folded, std::string& state) {
    if (folded.size() < 3 || folded.find(text::kFieldSeparator) != std::u32string::npos ||
        rare_.plain_preferred(folded))
      return std::nullopt;
    std::optional<std::int64_t> newest_id;  // one round trip for all the pairs measured
    const auto pairs = rare_.rarest(folded, 2, 1, [&](const std::u32string& pair) {
      RarePieces::Sample s;
      auto newest = c.query("SELECT entry_id FROM entry_grams WHERE gram = $1 ORDER BY entry_id DESC LIMIT $2",
                            {text::gram_token(pair), std::to_string(RarePieces::kSampled)}, &state);
      s.found = newest->rows();
      if (s.found > 0) s.deepest_id = newest->i64(newest->rows() - 1, 0);
      if (!newest_id) newest_id = c.query("SELECT coalesce(max(id), 0) FROM entries", {}, &state)->i64(0, 0);
      s.newest_id = *newest_id;
      return s;
    });
    return text::gram_token(pairs.front());
  }

  std::vector<StoreOutcome> insert_batch(const std::vector<NewEntry>& batch,
                                          const Limits& limits) override {
    std::lock_guard lk(writer_mu_);
    writer_.ensure();
    std::vector<StoreOutcome> out;
    writer_.exec("BEGIN");
    try {
      writer_.query("SELECT pg_advisory_xact_lock($1)", {std::to_string(kInsertLockKey)});
      for (const auto& n : batch) out.push_back(insert_one(n, limits));
    } catch (...) {
      PQclear(PQexec(writer_.raw(), "ROLLBACK"));
      throw;
    }
    // The server refuses a commit with an error and rolls it back; but when
    // the connection breaks during COMMIT (the server stopped on a failed
    // fsync, say), the commit may or may not have happened.
    try {
      writer_.exec("COMMIT");
    } catch (const StoreError& e) {
      if (PQstatus(writer_.raw()) != CONNECTION_OK)
        stop_durability_unknown(std::string("the connection broke during a commit: ") + e.what());
      throw;
    }
    return out;
  }

  std::vector<Entry> all_entries(std::int64_t limit, std::int64_t offset) override {
    std::lock_guard lk(writer_mu_);
    writer_.ensure();
    auto r = writer_.query("SELECT " ENTRY_COLUMNS
" FROM entries e ORDER BY e.id DESC LIMIT $1 OFFSET $2",
                           {std::to_string(limit), std::to_string(offset)});
    return read_entries(*r);
  }

  bool set_status(std::int64_t id, Status s) override {
    return moderate("UPDATE entries SET status = $1 WHERE id = $2", {std::to_string(static_cast<int>(s)), std::to_string(id)});
  }

  bool remove(std::int64_t id) override { return moderate("DELETE FROM entries WHERE id = $1", {std::to_string(id)}); }

 private:
  // Hide, restore and delete move the moderation epoch in the same
  // transaction, which voids every instance's remembered page ends.
  bool moderate(const char* sql, const std::vector<std::string>& params) {
    std::lock_guard lk(writer_mu_);
    writer_.ensure();
    writer_.exec("BEGIN");
    try {
      auto r = writer_.query(sql, params);
      const bool found = std::strcmp(PQcmdTuples(r->r), "0") != 0;
      writer_.exec("UPDATE moderation_epoch SET n = n + 1");
      writer_.exec("COMMIT");
      return found;
    } catch (...) {
      PQclear(PQexec(writer_.raw(), "ROLLBACK"));
      throw;
    }
  }

  // What the writer's transaction holds, for the report rules.
  struct History final : ReportHistory {
    explicit History(Conn& c) : c(c) {}
    std::optional<std::int64_t> last_from(const NewEntry& n) override {
      auto r = c.query("SELECT max(created_ms) FROM entries WHERE rate_key = $1", {n.rate_key});
      if (r->null(0, 0)) return std::nullopt;
      return r->i64(0, 0);
    }
    std::int64_t count_since(const NewEntry& n, std::int64_t since_ms) override {
      return c.query("SELECT count(*) FROM entries WHERE rate_key = $1 AND created_ms > $2",
                     {n.rate_key, std::to_string(since_ms)})->i64(0, 0);
    }
    bool duplicate(const NewEntry& n) override {
      return c.query("SELECT 1 FROM entries WHERE duplicate_key = $1", {n.duplicate_key})->rows() > 0;
    }
    Conn& c;
  };

  StoreOutcome insert_one(const NewEntry& n, const Limits& limits) {
    History history(writer_);
    if (const StoreOutcome o = judge_report(n, limits, history); o != StoreOutcome::Ok) return o;
    auto r = writer_.query(
        "INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, status,"
        " duplicate_key, haystack) VALUES($1, $2, $3, $4, $5, $6, $7, 0, $8, $9) RETURNING id",
        {n.name, n.ident, n.year, n.event, std::to_string(n.now_ms), n.address, n.rate_key,
         n.duplicate_key, n.search_text});
    const std::string id = r->str(0, 0);
    writer_.query(
        "INSERT INTO entry_grams(gram, entry_id)"
        " SELECT DISTINCT unnest(string_to_array($1, ' ')), $2::bigint",
        {n.grams, id});
    return StoreOutcome::Ok;
  }

  void migrate() {
    writer_.exec("BEGIN");
    try {
      // Instances starting together must not both run a migration.
      writer_.query("SELECT pg_advisory_xact_lock($1)", {std::to_string(kInsertLockKey)});
      writer_.exec("CREATE TABLE IF NOT EXISTS parvellan_schema(version integer NOT NULL)");
      auto r = writer_.query("SELECT version FROM parvellan_schema", {});
      int version = r->rows() ? static_cast<int>(r->i64(0, 0)) : 0;
      if (r->rows() == 0) writer_.exec("INSERT INTO parvellan_schema VALUES (0)");
      if (version > kSchemaVersion)
        throw StoreError("database schema version " + std::to_string(version) +
                         " is newer than this program understands (" +
                         std::to_string(kSchemaVersion) + ")");
      // All steps share the transaction: a failed step leaves the old schema.
      for (; version < kSchemaVersion; ++version) writer_.exec(kMigrations[version]);
      writer_.query("UPDATE parvellan_schema SET version = $1", {std::to_string(version)});
      writer_.exec("COMMIT");
    } catch (...) {
      PQclear(PQexec(writer_.raw(), "ROLLBACK"));
      throw;
    }
  }

  struct Lease {
    PgStore* owner = nullptr;
    Conn* conn = nullptr;
    Lease() = default;
    Lease(PgStore* o, Conn* c) : owner(o), conn(c) {}
    Lease(Lease&& o) noexcept : owner(o.owner), conn(o.conn) { o.conn = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (conn) owner->give_back(conn);
    }
  };

  Lease borrow(std::chrono::milliseconds bound) {
    std::unique_lock lk(pool_mu_);
    if (idle_.empty() && opened_ < opts_.read_connections) {
      ++opened_;
      lk.unlock();
      std::unique_ptr<Conn> c;
      try {
        c = std::make_unique<Conn>(uri_);
        c->query("SELECT set_config('statement_timeout', $1, false)", {std::to_string(bound.count())});
      } catch (...) {
        std::lock_guard relk(pool_mu_);
        --opened_;
        throw;
      }
      std::lock_guard relk(pool_mu_);
      Conn* raw = c.get();
      owned_.push_back(std::move(c));
      return Lease(this, raw);
    }
    if (!pool_cv_.wait_for(lk, bound, [&] { return !idle_.empty(); })) return {};
    Conn* c = idle_.back();
    idle_.pop_back();
    return Lease(this, c);
  }

  void give_back(Conn* c) {
    {
      std::lock_guard lk(pool_mu_);
      idle_.push_back(c);
    }
    pool_cv_.notify_one();
  }

  std::string uri_;
  StoreOptions opts_;
  std::mutex writer_mu_;
  Conn writer_;
  PageAnchors anchors_;
  RarePieces rare_;
  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::vector<std::unique_ptr<Conn>> owned_;
  int opened_ = 0;
  std::vector<Conn*> idle_;
};

}  // namespace

std::unique_ptr<Store> open_postgres(const std::string& uri, const StoreOptions& opts) {
  return std::make_unique<PgStore>(uri, opts);
}

}  // namespace parvellan
