// SQLite backend: one file in WAL mode, a single writer connection and a
// small pool of reader connections. Substring search runs on three
// contentless FTS5 indexes: trigrams for three characters and more;
// single-character and character-pair tokens for shorter queries, which the
// trigram index silently cannot answer; and the long grams of
// long_grams.h, for searches whose every trigram is common. All key
// an entry by its negated id, so that their natural (ascending) order is
// newest first: FTS5 walks its rowids upwards several times faster than
// downwards, most of all across many segments. The connections and
// transactions are in sqlite_db, the schema in sqlite_schema, the SQL
// functions and plans of searches in sqlite_search.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "service/src/candidate_allowance.h"
#include "service/src/log.h"
#include "service/src/page_anchors.h"
#include "service/src/report_rules.h"
#include "service/src/sqlite_db.h"
#include "service/src/long_grams.h"
#include "service/src/sqlite_schema.h"
#include "service/src/sqlite_search.h"
#include "service/src/store.h"
#include "service/src/text.h"

namespace parvellan {
namespace {

using namespace sqlite;

int past_deadline(void *p)
{
    auto *r = static_cast<Reader *>(p);
    return std::chrono::steady_clock::now() > r->deadline ? 1 : 0;
}

class SqliteStore final : public Store
{
public:
    SqliteStore(const std::string &path, const StoreOptions &opts)
        : path_(path), opts_(opts), writer_handle_((configure_library(), open_connection(path, opts, true))),
          writer_(writer_handle_.get())
    {
        operation("open", [&] {
            exec(writer_, "PRAGMA journal_mode = WAL");
            exec(writer_, "PRAGMA synchronous = FULL");
            add_search_functions(writer_);
        });
        migrate(writer_, opts.stop);
        operation("open", [&] {
            stmts_ = std::make_unique<WriterStmts>(writer_);
            start_checkpointer();
        });
    }

    ~SqliteStore() override
    {
        {
            std::lock_guard lk(checkpoint_mu_);
            checkpoint_stop_ = true;
        }
        checkpoint_cv_.notify_one();
        if (checkpointer_.joinable())
            checkpointer_.join();
    }

    ListResult list(const Query &q) override
    {
        const auto deadline = std::chrono::steady_clock::now() + q.bound;
        // Waits without a connection of the pool.
        const PageAnchors::FirstReader first(anchors_, q, deadline);
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto lease = operation("list", [&] { return borrow(std::max(left, std::chrono::milliseconds(0))); });
        if (!lease.reader)
            return {true, {}};
        Reader &r = *lease.reader;
        r.deadline = deadline;
        sqlite3_progress_handler(r.db, 2000, past_deadline, &r);
        const std::int64_t offset = (q.page - 1) * q.page_size;
        try {
            return operation("list", [&] {
                // A bounded search that runs out of candidates is not answered:
                // what it would take to know is what it is bounded against.
                auto allowance = [&](const Search &s) {
                    return Checks{s.bounded ? Planner::kBoundedChecks : candidate_allowance(offset + q.page_size),
                                  false};
                };
                const Search s
                    = planner_.plan_for(r, q.folded, q.page >= PageAnchors::kFromPage && anchors_.guess(q).epoch >= 0);
                r.checks = allowance(s);
                try {
                    return run(r, s, q);
                } catch (const Error &) {
                    if (!r.checks.exhausted)
                        throw;
                    if (s.bounded)
                        return ListResult{true, {}};
                }
                planner_.prefer_phrase(q.folded);
                const Search instead = planner_.phrase(r, q.folded);
                r.checks = allowance(instead);
                r.checks.left = instead.bounded ? r.checks.left : INT64_MAX;
                try {
                    return run(r, instead, q);
                } catch (const Error &) {
                    if (!r.checks.exhausted)
                        throw;
                    return ListResult{true, {}};
                }
            });
        } catch (const Error &e) {
            if (e.primary_code() == SQLITE_INTERRUPT)
                return {true, {}};
            throw;
        }
    }

    // data_version changes for a connection when any other connection, in
    // any process, has committed since it last asked. A change committed
    // before this call is therefore seen by this reader now or was seen by
    // some reader earlier, and either way the generation has moved.
    std::optional<std::uint64_t> version() override
    {
        return operation("read the data version", [&]() -> std::optional<std::uint64_t> {
            auto lease = borrow(std::chrono::milliseconds(100));
            if (!lease.reader)
                return std::nullopt;
            Reader &r = *lease.reader;
            Use use(r.data_version);
            const std::int64_t v = r.data_version.step() ? r.data_version.i64(0) : -1;
            if (v != r.seen_version) {
                r.seen_version = v;
                generation_.fetch_add(1);
            }
            return generation_.load();
        });
    }

    std::vector<StoreOutcome> insert_batch(const std::vector<NewEntry> &batch, const Limits &limits) override
    {
        // Whatever happens, readers must not trust what they saw before.
        struct Bump
        {
            std::atomic<std::uint64_t> &g;
            ~Bump() { g.fetch_add(1); }
        } bump{generation_};
        std::lock_guard lk(writer_mu_);
        if (moved_)
            throw StoreError(kMovedMessage);
        std::vector<StoreOutcome> out;
        out.reserve(batch.size());
        auto &s = *stmts_;
        operation("insert batch", [&] {
            Transaction tx(s.begin, s.commit);
            // Checked under the write lock, so no commit of this process can
            // slip in between; it is checked again once the batch is on disk.
            if (file_has_moved(writer_)) {
                moved_ = true;
                log::notice(std::string("store: ") + kMovedMessage);
                throw StoreError(kMovedMessage);
            }
            std::vector<std::pair<std::int64_t, const NewEntry *>> stored;
            for (const auto &n : batch) {
                out.push_back(insert_one(n, limits));
                if (out.back() == StoreOutcome::Ok)
                    stored.emplace_back(sqlite3_last_insert_rowid(writer_), &n);
            }
            // Newest first, so that the negated ids rise: FTS5 writes out what it
            // holds in memory, a segment each time, whenever a rowid does not.
            for (auto it = stored.rbegin(); it != stored.rend(); ++it)
                index(it->first, *it->second);
            // A COMMIT that fails may still have written its commit record, which
            // the next start then recovers: neither "stored" nor "not stored" is
            // known, and Linux may also have dropped the pages the failed fsync
            // covered, so a later fsync would prove nothing.
            try {
                tx.commit();
            } catch (const Error &e) {
                stop_durability_unknown(std::string("a commit failed: ") + e.in("insert batch").what());
            }
        });
        if (file_has_moved(writer_))
            stop_durability_unknown("the database file was deleted or replaced during a commit");
        return out;
    }

    // FTS5 merges its index segments as they pile up; left to automerge, a
    // commit now and then does tens of milliseconds of merging while its
    // batch waits for the answer. Here the same work runs in bounded steps
    // after the batch is answered. A step needs no fsync of its own: the
    // next batch's fsync covers the WAL up to there, and a step lost in a
    // crash is merely redone. A burst of reports leaves more merging than
    // the steps between its batches do: the rest follows while the writer
    // is idle, or the searches after the burst would look up every term in
    // each of the segments it left (36 instead of 6 in one index after a
    // benchmark's report runs, a search three times dearer).
    bool maintain() override
    {
        std::lock_guard lk(writer_mu_);
        if (moved_)
            return false;
        auto &s = *stmts_;
        bool more = false;
        try {
            operation("index merge step", [&] {
                {
                    Use u(s.sync_normal);
                    s.sync_normal.step();
                }
                Transaction tx(s.begin, s.commit);
                for (Stmt *m : {&s.merge_trigrams, &s.merge_grams, &s.merge_long_grams}) {
                    const sqlite3_int64 before = sqlite3_total_changes64(writer_);
                    Use u(*m);
                    m->bind(1, kMergePages);
                    m->step();
                    // A merge that found nothing to do counts fewer than two changes.
                    more = more || sqlite3_total_changes64(writer_) - before >= 2;
                }
                tx.commit();
            });
        } catch (const StoreError &e) {
            log::warning(std::string("store: index merge step failed: ") + e.what());
            more = false; // the next batch tries again
        }
        // Batches must never commit at less than FULL: if this fails, no
        // batch may follow.
        try {
            Use u(s.sync_full);
            s.sync_full.step();
        } catch (const StoreError &e) {
            stop_durability_unknown(std::string("cannot restore synchronous = FULL: ") + e.what());
        }
        return more;
    }

    std::vector<Entry> all_entries(std::int64_t limit, std::int64_t offset) override
    {
        std::lock_guard lk(writer_mu_);
        return operation("list all entries", [&] {
            Stmt s(writer_, "SELECT " ENTRY_COLUMNS " FROM entries e ORDER BY e.id DESC LIMIT ?1 OFFSET ?2");
            s.bind(1, limit).bind(2, offset);
            std::vector<Entry> out;
            while (s.step())
                out.push_back(read_entry(s));
            return out;
        });
    }

    // Every entry's fields are folded as the indexes' are: the operator's
    // search walks the whole table, but needs no index of hidden entries.
    std::vector<Entry> find_entries(const std::u32string &folded, std::int64_t limit) override
    {
        std::lock_guard lk(writer_mu_);
        return operation("search all entries", [&] {
            Stmt s(writer_,
                   "SELECT " ENTRY_COLUMNS " FROM entries e"
                   " WHERE instr(search_haystack(e.name, e.ident, e.event), ?1) > 0 ORDER BY e.id DESC LIMIT ?2");
            s.bind(1, text::encode_utf8(folded)).bind(2, limit);
            std::vector<Entry> out;
            while (s.step())
                out.push_back(read_entry(s));
            return out;
        });
    }

    std::optional<Entry> entry(std::int64_t id) override
    {
        std::lock_guard lk(writer_mu_);
        return operation("read an entry", [&]() -> std::optional<Entry> {
            Stmt s(writer_, "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.id = ?1");
            s.bind(1, id);
            if (!s.step())
                return std::nullopt;
            return read_entry(s);
        });
    }

    bool set_status(std::int64_t id, Status st) override
    {
        return moderate(st == Status::Hidden ? "hide" : "restore", "UPDATE entries SET status = ?2 WHERE id = ?1", id,
                        static_cast<std::int64_t>(st));
    }

    // The index rows of a deleted entry stay behind: every search joins on
    // entries, and ids are never reused, so they can never be served again.
    // Rebuilding them for a contentless delete would have to reproduce the
    // exact tokens, which a changed case table would silently break.
    bool remove(std::int64_t id) override { return moderate("delete", "DELETE FROM entries WHERE id = ?1", id); }

private:
    ListResult run(Reader &r, const Search &s, const Query &q)
    {
        if (q.page < PageAnchors::kFromPage) {
            ListResult out{false, read_page(s, q.page_size, (q.page - 1) * q.page_size, INT64_MAX)};
            if (unknown_past_floor(s, q, out))
                return {true, {}};
            return out;
        }
        return list_from_anchor(r, s, q);
    }

    // What lies below a search's floor was not looked at: a page it did not
    // fill may lack entries from there.
    static bool unknown_past_floor(const Search &s, const Query &q, const ListResult &out)
    {
        return s.floor > 1 && static_cast<std::int64_t>(out.entries.size()) < q.page_size;
    }

    std::vector<Entry> read_page(const Search &s, std::int64_t limit, std::int64_t offset, std::int64_t below)
    {
        Use u(s.plan.page);
        s.bind(s.plan.page);
        s.plan.page.bind(2, limit).bind(3, offset).bind(4, below);
        if (s.plan.floored)
            s.plan.page.bind(6, s.floor);
        std::vector<Entry> out;
        while (s.plan.page.step())
            out.push_back(read_entry(s.plan.page));
        return out;
    }

    // All in one read transaction, so every count and the page itself see
    // the same snapshot.
    ListResult list_from_anchor(Reader &r, const Search &s, const Query &q)
    {
        Transaction snapshot(r.begin, r.commit);
        const std::int64_t epoch = single(r.epoch), high_water = single(r.high_water);
        const auto seek = anchors_.seek(q, epoch, high_water, [&](std::int64_t above) {
            Stmt &newer = s.plan.newer;
            Use u(newer);
            s.bind(newer);
            newer.bind(2, above);
            return newer.step() ? newer.i64(0) : std::int64_t{0};
        });
        ListResult out{false, read_page(s, q.page_size, seek.skip, seek.below)};
        snapshot.commit();
        if (unknown_past_floor(s, q, out))
            return {true, {}};
        anchors_.learn(q, epoch, high_water, out.entries);
        return out;
    }

    // Hide, restore and delete: the change and the epoch's step commit
    // together, so no reader sees one without the other.
    bool moderate(const char *what, const char *sql, std::int64_t id, std::optional<std::int64_t> value = std::nullopt)
    {
        std::lock_guard lk(writer_mu_);
        generation_.fetch_add(1);
        return operation(what, [&] {
            Transaction tx(writer_, "BEGIN IMMEDIATE");
            {
                Stmt change(writer_, sql);
                change.bind(1, id);
                if (value)
                    change.bind(2, *value);
                change.step();
            }
            const bool found = sqlite3_changes(writer_) > 0;
            exec(writer_, "UPDATE moderation_epoch SET n = n + 1");
            tx.commit();
            return found;
        });
    }

    struct WriterStmts
    {
        explicit WriterStmts(sqlite3 *db)
            : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"),
              last_from(db, "SELECT max(created_ms) FROM entries WHERE rate_key = ?1"),
              count_since(db, "SELECT count(*) FROM entries WHERE rate_key = ?1 AND created_ms > ?2"),
              exists(db, "SELECT 1 FROM entries WHERE duplicate_key = ?1"),
              insert(db,
                     "INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key,"
                     " status, duplicate_key) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8)"),
              insert_trigrams(db, "INSERT INTO entry_trigrams(rowid, haystack) VALUES(?1, ?2)"),
              insert_grams(db, "INSERT INTO entry_grams(rowid, grams) VALUES(?1, ?2)"),
              insert_long_grams(db, "INSERT INTO entry_long_grams(rowid, grams) VALUES(?1, ?2)"),
              merge_trigrams(db, "INSERT INTO entry_trigrams(entry_trigrams, rank) VALUES('merge', ?1)"),
              merge_grams(db, "INSERT INTO entry_grams(entry_grams, rank) VALUES('merge', ?1)"),
              merge_long_grams(db, "INSERT INTO entry_long_grams(entry_long_grams, rank) VALUES('merge', ?1)"),
              sync_normal(db, "PRAGMA synchronous = NORMAL"), sync_full(db, "PRAGMA synchronous = FULL")
        {}
        Stmt begin, commit, last_from, count_since, exists, insert, insert_trigrams, insert_grams, insert_long_grams;
        Stmt merge_trigrams, merge_grams, merge_long_grams, sync_normal, sync_full;
    };

    // What the writer's transaction holds, for the report rules.
    struct History final : ReportHistory
    {
        explicit History(WriterStmts &s) : s(s) {}
        std::optional<std::int64_t> last_from(const NewEntry &n) override
        {
            Use u(s.last_from);
            s.last_from.bind(1, n.rate_key);
            if (s.last_from.step() && !s.last_from.null(0))
                return s.last_from.i64(0);
            return std::nullopt;
        }
        std::int64_t count_since(const NewEntry &n, std::int64_t since_ms) override
        {
            Use u(s.count_since);
            s.count_since.bind(1, n.rate_key).bind(2, since_ms);
            return s.count_since.step() ? s.count_since.i64(0) : 0;
        }
        bool duplicate(const NewEntry &n) override
        {
            Use u(s.exists);
            s.exists.bind(1, n.duplicate_key);
            return s.exists.step();
        }
        WriterStmts &s;
    };

    StoreOutcome insert_one(const NewEntry &n, const Limits &limits)
    {
        auto &s = *stmts_;
        History history(s);
        if (const StoreOutcome o = judge_report(n, limits, history); o != StoreOutcome::Ok)
            return o;
        {
            Use u(s.insert);
            s.insert.bind(1, n.name).bind(2, n.ident).bind(3, n.year).bind(4, n.event);
            s.insert.bind(5, n.now_ms).bind(6, n.address).bind(7, n.rate_key).bind(8, n.duplicate_key);
            s.insert.step();
        }
        return StoreOutcome::Ok;
    }

    void index(std::int64_t id, const NewEntry &n)
    {
        auto &s = *stmts_;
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
        {
            Use u(s.insert_long_grams);
            s.insert_long_grams.bind(1, -id).bind(2, long_gram_tokens(n.search_text));
            s.insert_long_grams.step();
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

    static int on_wal_commit(void *self, sqlite3 *, const char *, int frames)
    {
        if (frames >= kCheckpointFrames) {
            auto *store = static_cast<SqliteStore *>(self);
            {
                std::lock_guard lk(store->checkpoint_mu_);
                store->checkpoint_due_ = true;
            }
            store->checkpoint_cv_.notify_one();
        }
        return SQLITE_OK;
    }

    void start_checkpointer()
    {
        DbHandle db = open_connection(path_, opts_);
        sqlite3_wal_autocheckpoint(writer_, 0);
        sqlite3_wal_hook(writer_, on_wal_commit, this);
        checkpointer_ = std::thread([this, db = std::move(db)] {
            for (;;) {
                {
                    std::unique_lock lk(checkpoint_mu_);
                    checkpoint_cv_.wait(lk, [&] { return checkpoint_due_ || checkpoint_stop_; });
                    if (checkpoint_stop_)
                        return;
                    checkpoint_due_ = false;
                }
                const int rc
                    = sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                // Busy only means another checkpoint runs; the next commit asks again.
                // A failed write or fsync of the database file is a failed fsync
                // like any other.
                if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_FULL)
                    stop_durability_unknown(std::string("a checkpoint failed: ") + sqlite3_errmsg(db.get()));
            }
        });
    }

    struct Lease
    {
        SqliteStore *owner = nullptr;
        std::unique_ptr<Reader> reader;
        Lease() = default;
        Lease(SqliteStore *o, std::unique_ptr<Reader> r) : owner(o), reader(std::move(r)) {}
        Lease(Lease &&o) noexcept = default;
        Lease &operator=(Lease &&) = delete;
        ~Lease()
        {
            if (reader)
                owner->give_back(std::move(reader));
        }
    };

    Lease borrow(std::chrono::milliseconds bound)
    {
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
        if (!pool_cv_.wait_for(lk, bound, [&] { return !idle_.empty(); }))
            return {};
        auto r = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(r));
    }

    void give_back(std::unique_ptr<Reader> r)
    {
        {
            std::lock_guard lk(pool_mu_);
            idle_.push_back(std::move(r));
        }
        pool_cv_.notify_one();
    }

    static constexpr const char *kMovedMessage
        = "the database file was deleted or replaced while the service ran; writes are refused until a restart";

    // Members are destroyed bottom up: readers and the writer's statements
    // before the writer's connection.
    std::string path_;
    StoreOptions opts_;
    DbHandle writer_handle_;
    sqlite3 *writer_;
    std::mutex writer_mu_;
    std::unique_ptr<WriterStmts> stmts_;
    bool moved_ = false; // under writer_mu_

    std::mutex checkpoint_mu_;
    std::condition_variable checkpoint_cv_;
    bool checkpoint_due_ = false, checkpoint_stop_ = false;
    std::thread checkpointer_;

    PageAnchors anchors_;
    Planner planner_;

    std::atomic<std::uint64_t> generation_{0};
    std::mutex pool_mu_;
    std::condition_variable pool_cv_;
    std::vector<std::unique_ptr<Reader>> idle_;
    int open_readers_ = 0;
};

} // namespace

std::unique_ptr<Store> open_sqlite(const std::string &path, const StoreOptions &opts)
{
    return std::make_unique<SqliteStore>(path, opts);
}

void reindex_sqlite(const std::string &path)
{
    open_sqlite(path, {}).reset(); // the schema, up to date
    DbHandle db = open_connection(path, {});
    operation("rebuild the search indexes", [&] { add_search_functions(db.get()); });
    rebuild_search_indexes(db.get());
}

} // namespace parvellan
