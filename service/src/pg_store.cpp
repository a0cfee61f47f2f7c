// PostgreSQL backend. Any number of service instances may share one
// database: a batch of reports is one call of a function in the database,
// which holds a transaction-scoped lock per rate key (so the rate limits of
// all instances hold) and relies on the unique key for duplicates. Ids may
// become visible out of order across instances; remembered page ends are
// taken only from snapshots in which they cannot.
// Searches of three characters and more use a pg_trgm GIN index on the
// folded text; shorter ones use a side table of single characters and
// character pairs, read backwards in id order so the newest come first.
// Longer searches first walk the newest entries holding their rarest
// character pair in that table, checking the whole text on a bounded
// number of them, and fall back to the trigram index past that.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <type_traits>

#include "service/src/candidate_allowance.h"
#include "service/src/log.h"
#include "service/src/page_anchors.h"
#include "service/src/pg_conn.h"
#include "service/src/rare_pieces.h"
#include "service/src/report_rules.h"
#include "service/src/store.h"
#include "service/src/text.h"

namespace parvellan {
namespace {

using pg::Conn;
using pg::Prepared;
using pg::Result;

constexpr long long kMigrationLockKey = 0x5061727665'6c01LL;

const char *const kMigrations[] = {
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
    // Reports are decided and stored by kReportBatch. Nothing reads the
    // side table by entry, so that index and the foreign key go; a delete
    // removes its entry's rows itself.
    R"sql(
    DROP INDEX entry_grams_by_entry;
    ALTER TABLE entry_grams DROP CONSTRAINT entry_grams_entry_id_fkey;
    )sql",
    // Every trigram search reads the trigram index's list of entries not
    // yet merged in whole; at the default 4 MB, after a burst of reports,
    // that made a search of a few matches cost 500 pages. Kept small, the
    // merges come more often and each is short.
    R"sql(
    ALTER INDEX entries_by_trigram SET (gin_pending_list_limit = 128);
    )sql",
    // What each report batch answered, under a token of the writer's, in
    // the batch's own transaction: when the connection breaks before the
    // answer arrives, the writer reads there whether the batch committed.
    // A row without outcomes is a writer's mark that the batch never will.
    R"sql(
    CREATE TABLE report_batches(
      token bigint PRIMARY KEY,
      outcomes int[],
      at timestamptz NOT NULL DEFAULT now()
    );
    )sql",
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

// A batch of reports, decided and stored in one statement: the rules in the
// order given ($14, with the codes of $15-$17), then the entry and its
// side-table rows, and last the answers under the batch's token ($18, none
// for a caller that does not ask). Put in place on every start, as a part
// of the program rather than of the schema; the form without a token goes.
const char *const kReportBatch = R"sql(
    SET LOCAL client_min_messages = warning;
    DROP FUNCTION IF EXISTS parvellan_report_batch(text[], text[], text[], text[], bigint[], text[], text[],
        text[], text[], text[], bigint, bigint, bigint, int[], int, int, int);
    CREATE OR REPLACE FUNCTION parvellan_report_batch(
        names text[], idents text[], years text[], events text[], created bigint[], addresses text[],
        rate_keys text[], duplicate_keys text[], haystacks text[], grams text[],
        min_interval_ms bigint, daily_limit bigint, day_ms bigint, rules int[],
        too_fast int, daily int, duplicate int, token bigint DEFAULT NULL)
    RETURNS int[] LANGUAGE plpgsql AS $f$
    DECLARE
      outcomes int[] := '{}';
      i int;
      k int;
      rule int;
      refused int;
      last_ms bigint;
      new_id bigint;
    BEGIN
      -- The transaction has its id, and has written it to the WAL, before
      -- it draws an entry id: a snapshot, on the primary or a standby,
      -- that shows no transaction in progress shows every id below its newest.
      PERFORM pg_logical_emit_message(true, 'parvellan', '');
      -- One batch at a time per rate key, across instances; all in one
      -- order, so that two batches never wait for each other.
      FOR k IN SELECT DISTINCT hashtext(r) FROM unnest(rate_keys) r ORDER BY 1 LOOP
        PERFORM pg_advisory_xact_lock(1349676406, k);
      END LOOP;
      FOR i IN 1 .. coalesce(array_length(names, 1), 0) LOOP
        refused := 0;
        FOREACH rule IN ARRAY rules LOOP
          IF rule = too_fast AND min_interval_ms > 0 THEN
            SELECT max(created_ms) INTO last_ms FROM entries WHERE rate_key = rate_keys[i];
            IF last_ms IS NOT NULL AND created[i] - last_ms < min_interval_ms THEN refused := rule; END IF;
          ELSIF rule = daily AND daily_limit > 0 THEN
            IF (SELECT count(*) FROM entries WHERE rate_key = rate_keys[i] AND created_ms > created[i] - day_ms)
                >= daily_limit THEN
              refused := rule;
            END IF;
          ELSIF rule = duplicate THEN
            IF EXISTS (SELECT 1 FROM entries WHERE duplicate_key = duplicate_keys[i]) THEN refused := rule; END IF;
          END IF;
          EXIT WHEN refused <> 0;
        END LOOP;
        IF refused = 0 THEN
          new_id := NULL;
          -- A report of the same still being committed by another instance
          -- is waited for; once it is in, this one is its duplicate.
          INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, status, duplicate_key, haystack)
            VALUES (names[i], idents[i], years[i], events[i], created[i], addresses[i], rate_keys[i], 0,
                    duplicate_keys[i], haystacks[i])
            ON CONFLICT (duplicate_key) DO NOTHING RETURNING id INTO new_id;
          IF new_id IS NULL THEN
            refused := duplicate;
          ELSE
            INSERT INTO entry_grams(gram, entry_id) SELECT DISTINCT unnest(string_to_array(grams[i], ' ')), new_id;
          END IF;
        END IF;
        outcomes := outcomes || refused;
      END LOOP;
      -- Last, so that a writer's mark, made while this ran, makes it fail
      -- here rather than commit.
      IF token IS NOT NULL THEN
        INSERT INTO report_batches(token, outcomes) VALUES (token, outcomes);
      END IF;
      RETURN outcomes;
    END
    $f$;
)sql";

#define ENTRY_COLUMNS "e.id, e.name, e.ident, e.year, e.event, e.created_ms, e.address, e.status"

// The entry columns from column `at` on.
std::vector<Entry> read_entries(const Result &r, int at = 0)
{
    std::vector<Entry> out;
    for (int i = 0; i < r.rows(); ++i) {
        Entry e;
        e.id = r.i64(i, at);
        e.name = r.str(i, at + 1);
        e.ident = r.str(i, at + 2);
        e.year = r.str(i, at + 3);
        e.event = r.str(i, at + 4);
        e.created_ms = r.i64(i, at + 5);
        e.address = r.str(i, at + 6);
        e.status = r.i64(i, at + 7) == 0 ? Status::Listed : Status::Hidden;
        out.push_back(std::move(e));
    }
    return out;
}

// The statements every search connection prepares. Their plans do not
// depend on the values: an id range, one side-table token, a bounded walk.
// page: limit $1, offset $2, ids below $3; newer: ids above $1.
const Prepared kPageAll{"page_all",
                        "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.status = 0 AND e.id < $3"
                        " ORDER BY e.id DESC LIMIT $1 OFFSET $2"};
const Prepared kNewerAll{"newer_all", "SELECT count(*) FROM entries e WHERE e.status = 0 AND e.id > $1"};
// The same for one side-table token $1; the rest follow.
const Prepared kPageGram{"page_gram",
                         "SELECT " ENTRY_COLUMNS " FROM entry_grams g JOIN entries e ON e.id = g.entry_id"
                         " WHERE g.gram = $1 AND g.entry_id < $4 AND e.status = 0"
                         " ORDER BY g.entry_id DESC LIMIT $2 OFFSET $3"};
const Prepared kNewerGram{"newer_gram",
                          "SELECT count(*) FROM entry_grams g JOIN entries e ON e.id = g.entry_id"
                          " WHERE g.gram = $1 AND g.entry_id > $2 AND e.status = 0"};
// The newest entries holding one pair ($5), below id $4, at most $6 of
// them, tested for the text ($1); the walk stops as soon as the page is
// full. Only a page that came out short asks whether the walk ran out.
const Prepared kPairPage{"pair_page",
                         "SELECT " ENTRY_COLUMNS " FROM (SELECT entry_id FROM entry_grams WHERE gram = $5"
                         " AND entry_id < $4 ORDER BY entry_id DESC LIMIT $6) g JOIN entries e ON e.id = g.entry_id"
                         " WHERE e.haystack LIKE $1 ESCAPE '\\' AND e.status = 0"
                         " ORDER BY e.id DESC LIMIT $2 OFFSET $3"};
const Prepared kPairWalked{"pair_walked",
                           "SELECT count(*) FROM (SELECT 1 FROM entry_grams WHERE gram = $1 AND entry_id < $2"
                           " ORDER BY entry_id DESC LIMIT $3) g"};
// The same with a text of two pairs or more: of the newest $6 entries
// holding the rarest pair ($5), only those that hold the next rarest ($7)
// too, at most $8 of them, are tested. Both lists are merged in the index
// alone, so the entries read are those likely to match: a text whose
// pairs are each common but seldom together ("老闆態", where one holder
// of "老闆" in forty has the text) no longer reads every holder of one.
#define HOLDING_PAIRS(first, below, most, second)                                                              \
    "SELECT a.entry_id FROM (SELECT entry_id FROM entry_grams WHERE gram = " first " AND entry_id < " below    \
    " ORDER BY entry_id DESC LIMIT " most ") a WHERE EXISTS (SELECT FROM entry_grams b WHERE b.gram = " second \
    " AND b.entry_id = a.entry_id AND b.entry_id < " below ") ORDER BY a.entry_id DESC"
const Prepared kPairsPage{
    "pairs_page",
    "SELECT " ENTRY_COLUMNS " FROM (" HOLDING_PAIRS(
        "$5", "$4", "$6", "$7") " LIMIT $8) g"
                                " JOIN entries e ON e.id = g.entry_id WHERE e.haystack LIKE $1 ESCAPE '\\'"
                                " AND e.status = 0 ORDER BY e.id DESC LIMIT $2 OFFSET $3"};
// How far the first pair's walk went, and how many entries held both.
const Prepared kPairsWalked{"pairs_walked",
                            "SELECT (SELECT count(*) FROM (SELECT 1 FROM entry_grams WHERE gram = $1 AND entry_id < $2"
                            " ORDER BY entry_id DESC LIMIT $3) a), (SELECT count(*) FROM (" HOLDING_PAIRS(
                                "$1", "$2", "$3", "$4") " LIMIT $5) g)"};
// How many more holders of the first pair than entries tested that walk
// reads: index entries only, a few hundred to a page.
constexpr std::int64_t kPairsWalkFactor = 4;
// The same walk over all the newest entries, for texts whose pairs all
// come without the text most of the time.
const Prepared kNewestPage{"newest_page",
                           "SELECT " ENTRY_COLUMNS " FROM (SELECT * FROM entries WHERE id < $4"
                           " ORDER BY id DESC LIMIT $5) e WHERE e.haystack LIKE $1 ESCAPE '\\' AND e.status = 0"
                           " ORDER BY e.id DESC LIMIT $2 OFFSET $3"};
const Prepared kNewestWalked{"newest_walked",
                             "SELECT count(*) FROM (SELECT 1 FROM entries WHERE id < $1 ORDER BY id DESC LIMIT $2) e"};
// How many more entries than the pair walk's allowance that walk checks:
// about a millisecond of LIKE, enough for a text one entry in 150 holds.
// Past it the trigram index sorts at most that share of the register.
constexpr std::int64_t kNewestWalkFactor = 4;
// How rare each of the space-separated pair tokens $1 is: its newest 64
// holders, counted, and the oldest of them; and the newest id.
const Prepared kSamplePairs{
    "sample_pairs",
    "SELECT q.at, count(s.entry_id), coalesce(min(s.entry_id), 0), (SELECT coalesce(max(id), 0) FROM entries)"
    " FROM unnest(string_to_array($1, ' ')) WITH ORDINALITY AS q(gram, at)"
    " LEFT JOIN LATERAL (SELECT entry_id FROM entry_grams WHERE gram = q.gram ORDER BY entry_id DESC"
    " LIMIT 64) s ON true GROUP BY q.at ORDER BY q.at"};
// What a deep page is counted against: the moderation epoch, the newest
// id, and whether that id is settled. Reports of several instances commit
// in any order, so an id below the newest may still be on its way; no
// transaction in progress means none is (a report batch takes its
// transaction id before it draws entry ids). Those of sessions on other
// databases of the server do not count; one that ended meanwhile does,
// which errs on the safe side.
const Prepared kSnapshot{"snapshot",
                         "SELECT (SELECT n FROM moderation_epoch), (SELECT coalesce(max(id), 0) FROM entries),"
                         " NOT EXISTS (SELECT FROM pg_snapshot_xip(pg_current_snapshot()) x WHERE xid(x) NOT IN ("
                         "SELECT backend_xid FROM pg_stat_activity WHERE backend_xid IS NOT NULL"
                         " AND datname IS DISTINCT FROM current_database()))"};
static_assert(RarePieces::kSampled == 64, "kSamplePairs samples as many holders");

// Past both walks the text is rare: the trigram index answers, in an
// unnamed statement planned for the text. A text with letters or digits
// orders by an expression, which leaves the planner the trigram index or
// nothing: walking every entry newest first until a page matches is what
// made a rare identifier cost a whole scan. A text without any has no
// trigrams; there the newest-first walk is the only plan that can stop
// early, and the statement timeout bounds it.
const char *const kLikePageIndexed = "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                                     " AND e.id < $4 AND e.status = 0 ORDER BY e.id + 0 DESC LIMIT $2 OFFSET $3";
const char *const kLikePageWalk = "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                                  " AND e.id < $4 AND e.status = 0 ORDER BY e.id DESC LIMIT $2 OFFSET $3";
const char *const kLikeNewer = "SELECT count(*) FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                               " AND e.id > $2 AND e.status = 0";

// Read-after-write with a standby: how far the primary's WAL is, and how
// far the standby has replayed, as plain numbers. A report is answered
// once its commit is flushed (synchronous_commit, on by default), and the
// primary sends the standby only flushed WAL: the flushed position is the
// one to wait for.
const Prepared kPrimaryLsn{"primary_lsn", "SELECT (pg_current_wal_flush_lsn() - '0/0')::bigint"};
const Prepared kReplayedTo{"replayed_to", "SELECT coalesce((pg_last_wal_replay_lsn() - '0/0')::bigint, 0)"};

const std::vector<Prepared> kReaderStatements
    = {kPageAll,     kNewerAll,   kPageGram,     kNewerGram,   kPairPage, kPairWalked, kPairsPage,
       kPairsWalked, kNewestPage, kNewestWalked, kSamplePairs, kSnapshot, kPrimaryLsn, kReplayedTo};

// The call that decides and stores a batch of reports.
const char *const kReportCall = "SELECT parvellan_report_batch($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12,"
                                " $13, $14, $15, $16, $17, $18)";
// How long a writer keeps asking whether a batch whose connection broke
// was stored, while the database is out of reach.
constexpr std::chrono::seconds kMostSettleWait{60};

// How long a search waits for the standby to replay the primary's latest
// commits before the primary answers it instead.
constexpr std::chrono::milliseconds kMostReplayWait{20};
// How often, at most, an instance asks a standby that is behind how far it
// has replayed.
constexpr std::chrono::microseconds kReplayAskEvery{500};
// A standby that stays behind past kMostReplayWait, or fails, is left out
// for a while: the primary answers at once, rather than every search
// waiting for a standby that has stopped replaying or is out of reach.
constexpr std::chrono::milliseconds kBehindRest{100};
constexpr std::chrono::seconds kFailedRest{1};

// Most pairs of one search measured: a long text costs what a short one does.
constexpr std::size_t kMostPairsMeasured = 64;

// A text[] literal: every element quoted, so that any value is one element.
std::string array_literal(const std::vector<std::string> &values)
{
    std::string out = "{";
    for (const auto &v : values) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        for (char c : v) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string like_pattern(const std::string &s)
{
    std::string p = "%";
    for (char c : s) {
        if (c == '%' || c == '_' || c == '\\')
            p += '\\';
        p += c;
    }
    return p + "%";
}

// Whether pg_trgm finds a word (letters, digits) in the text; outside
// ASCII, everything but the common punctuation blocks counts.
bool has_word(const std::u32string &s)
{
    for (char32_t c : s) {
        if (c < 0x80 ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                     : !(c < 0xC0 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F)
                         || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF0F)))
            return true;
    }
    return false;
}

// What the walks' note of a text they missed is kept under: the text and
// how deep the page's last row lies, to a power of two. Two texts may share
// a key (one holding the field separator); that only ever steers the plan.
std::u32string walk_key(const std::u32string &folded, std::int64_t rows_through_page)
{
    std::u32string key = folded;
    key += text::kFieldSeparator;
    key += static_cast<char32_t>(std::bit_width(static_cast<std::uint64_t>(rows_through_page)));
    return key;
}

// A search past its time: the statements left are not sent.
struct TimedOut
{};

class PgStore final : public Store
{
    // A search's connections: to the primary, and to the standby if any.
    struct Reader
    {
        std::unique_ptr<Conn> primary, standby;
    };

public:
    PgStore(const std::string &uri, const StoreOptions &opts)
        : uri_(uri), opts_(opts),
          writer_(uri, {{{"statement_timeout", "0"}, {"client_connection_check_interval", "1000"}}, {}})
    {
        migrate();
        if (!opts_.read_database.empty())
            await_standby_schema();
    }

    ListResult list(const Query &q) override
    {
        const auto deadline = std::chrono::steady_clock::now() + q.bound;
        auto lease = borrow(q.bound);
        if (!lease.reader)
            return {true, {}};
        Reader &r = *lease.reader;
        if (r.standby && std::chrono::steady_clock::now() >= standby_rests_until()) {
            try {
                if (auto found = search_standby(r, q, deadline))
                    return std::move(*found);
                rest_standby(kBehindRest);
            } catch (const StoreError &e) {
                log::warning(std::string("store: the read database failed, searching the primary: ") + e.what());
                rest_standby(kFailedRest);
            }
        }
        return search_on(*r.primary, q, deadline);
    }

private:
    // The search on the standby, if it shows every commit the primary had
    // made when the search arrived (so a report answered OK is listed, by
    // any instance); nothing means the primary is to answer. The primary's
    // position is read while the search runs: the search's snapshots hold
    // all the standby was seen to have replayed before it began, which is
    // far enough unless the primary's WAL has moved since. Else the search
    // runs there again once the standby is seen far enough, within
    // kMostReplayWait.
    std::optional<ListResult> search_standby(Reader &r, const Query &q, std::chrono::steady_clock::time_point deadline)
    {
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + kMostReplayWait);
        std::int64_t seen = 0;
        {
            std::lock_guard lk(replay_mu_);
            seen = replayed_;
        }
        r.primary->ensure();
        r.primary->send(kPrimaryLsn, {});
        std::optional<ListResult> found;
        try {
            found = search_on(*r.standby, q, deadline);
        } catch (...) {
            r.primary->discard();
            throw;
        }
        const std::int64_t lsn = r.primary->take()->i64(0, 0);
        if (seen >= lsn)
            return found;
        if (standby_caught_up(*r.standby, lsn, until))
            return search_on(*r.standby, q, deadline);
        return std::nullopt;
    }

    std::chrono::steady_clock::time_point standby_rests_until() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(standby_rest_.load()));
    }
    void rest_standby(std::chrono::steady_clock::duration how_long)
    {
        standby_rest_.store((std::chrono::steady_clock::now() + how_long).time_since_epoch().count());
    }

    // Whether the standby is seen to have replayed to `lsn` by `until`. While
    // it is behind, one search at a time asks it again, at most every
    // kReplayAskEvery.
    bool standby_caught_up(Conn &standby, std::int64_t lsn, std::chrono::steady_clock::time_point until)
    {
        std::unique_lock lk(replay_mu_);
        for (;;) {
            if (replayed_ >= lsn)
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                return false;
            if (replay_asking_ || now < replay_asked_at_ + kReplayAskEvery) {
                replay_cv_.wait_until(lk, std::min(until, replay_asked_at_ + kReplayAskEvery));
                continue;
            }
            replay_asking_ = true;
            replay_asked_at_ = now;
            lk.unlock();
            std::int64_t got = 0;
            try {
                got = retrying(standby,
                               [&](std::string &state) { return standby.run(kReplayedTo, {}, &state)->i64(0, 0); });
            } catch (...) {
                lk.lock();
                replay_asking_ = false;
                replay_cv_.notify_all();
                throw;
            }
            lk.lock();
            replay_asking_ = false;
            replayed_ = std::max(replayed_, got);
            replay_cv_.notify_all();
        }
    }

    // A connection the server dropped while it was idle (a restart, a
    // failover, a terminated backend) fails its first statement; reads run
    // once more on the reset connection.
    template<class F>
    std::invoke_result_t<F, std::string &> retrying(Conn &c, const F &f)
    {
        for (int attempt = 0;; ++attempt) {
            std::string state;
            try {
                c.ensure();
                return f(state);
            } catch (const StoreError &) {
                if (attempt > 0 || !c.broken() || state == pg::kQueryCanceled)
                    throw;
            }
        }
    }

    ListResult search_on(Conn &c, const Query &q, std::chrono::steady_clock::time_point deadline)
    {
        for (int attempt = 0;; ++attempt) {
            std::string state;
            try {
                c.ensure();
                return search(c, q, deadline, state);
            } catch (const TimedOut &) {
                return {true, {}};
            } catch (const StoreError &) {
                if (state == pg::kQueryCanceled)
                    return {true, {}};
                if (attempt > 0 || !c.broken() || std::chrono::steady_clock::now() >= deadline)
                    throw;
            }
        }
    }

    ListResult search(Conn &c, const Query &q, std::chrono::steady_clock::time_point deadline, std::string &state)
    {
        // Each statement has the whole bound as its own timeout; between them
        // the search stops once the bound is spent, so no search sends more
        // than a few statements past it.
        auto in_time = [&] {
            if (std::chrono::steady_clock::now() >= deadline)
                throw TimedOut{};
        };
        auto run = [&](const Prepared &s, const std::vector<std::string> &params) {
            in_time();
            return c.run(s, params, &state);
        };
        // The LIKE statements are planned for their text; the session plans
        // every other statement once.
        auto query = [&](const char *sql, const std::vector<std::string> &params) {
            in_time();
            c.exec("SET plan_cache_mode = force_custom_plan", &state);
            try {
                auto r = c.query(sql, params, &state);
                c.exec("SET plan_cache_mode = force_generic_plan");
                return r;
            } catch (...) {
                if (!c.broken())
                    PQclear(PQexec(c.raw(), "SET plan_cache_mode = force_generic_plan"));
                throw;
            }
        };
        const bool plain = q.folded.empty();
        const bool gram = !plain && q.folded.size() < 3;
        const std::string match = plain ? ""
            : gram                      ? text::gram_token(q.folded)
                                        : like_pattern(text::encode_utf8(q.folded));
        const std::vector<std::string> pairs
            = plain || gram ? std::vector<std::string>{} : rarest_pairs(c, q.folded, state, in_time);
        // A page of one statement that ends a transaction is sent with its
        // COMMIT, in one round trip.
        auto read_page = [&](const PageAnchors::Seek &at, bool commit) {
            const std::string limit = std::to_string(q.page_size), skip = std::to_string(at.skip),
                              below = std::to_string(at.below);
            if (!plain && !gram)
                return read_text_page(q, at, match, pairs, run, query);
            std::vector<std::string> params = {limit, skip, below};
            if (gram)
                params.insert(params.begin(), match);
            const Prepared &s = plain ? kPageAll : kPageGram;
            in_time();
            return read_entries(*(commit ? c.run_then_commit(s, params, &state) : c.run(s, params, &state)));
        };
        if (q.page < PageAnchors::kFromPage)
            return {false, read_page({INT64_MAX, (q.page - 1) * q.page_size}, false)};
        // One snapshot for the counts and the page.
        in_time();
        // The transaction begins in the same round trip as its first statement.
        static const std::string kBeginSnapshot
            = std::string("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; EXECUTE ") + kSnapshot.name;
        try {
            auto snap = c.exec_last(kBeginSnapshot.c_str(), &state);
            const std::int64_t epoch = snap->i64(0, 0), high_water = snap->i64(0, 1);
            const bool settled = snap->str(0, 2) == "t";
            const auto seek = anchors_.seek(q, epoch, high_water, [&](std::int64_t above) {
                const std::string a = std::to_string(above);
                if (plain)
                    return run(kNewerAll, {a})->i64(0, 0);
                if (gram)
                    return run(kNewerGram, {match, a})->i64(0, 0);
                return query(kLikeNewer, {match, a})->i64(0, 0);
            });
            ListResult out{false, read_page(seek, true)};
            if (!plain && !gram)
                c.exec("COMMIT", &state);
            // Page ends seen while ids may still arrive below the newest would
            // miss them later; those pages are not remembered.
            if (settled)
                anchors_.learn(q, epoch, high_water, out.entries);
            return out;
        } catch (...) {
            c.rollback();
            throw;
        }
    }

    // A page of a text of three characters or more. Every match holds its
    // pairs, and every match is an entry, so the walks meet the matches in
    // order: a full page, or a walk that ran out, is the answer. Past both
    // walks the trigram index answers.
    template<class Run, class Plan>
    std::vector<Entry> read_text_page(const Query &q, const PageAnchors::Seek &at, const std::string &match,
                                      const std::vector<std::string> &pairs, const Run &run, const Plan &query)
    {
        const std::string limit = std::to_string(q.page_size), skip = std::to_string(at.skip),
                          below = std::to_string(at.below);
        const std::int64_t allowance = candidate_allowance(at.skip + q.page_size);
        auto full
            = [&](const std::vector<Entry> &rows) { return static_cast<std::int64_t>(rows.size()) == q.page_size; };
        // A walk that missed at one depth says nothing of shallower pages:
        // it is noted for pages about as deep only.
        const std::u32string missed = walk_key(q.folded, at.skip + q.page_size);
        if (pairs.size() > 1 && !rare_.plain_preferred(missed)) {
            const std::int64_t walk = allowance * kPairsWalkFactor;
            const std::string most = std::to_string(walk), tested = std::to_string(allowance);
            auto rows = read_entries(*run(kPairsPage, {match, limit, skip, below, pairs[0], most, pairs[1], tested}));
            if (full(rows))
                return rows;
            auto walked = run(kPairsWalked, {pairs[0], below, most, pairs[1], tested});
            if (walked->i64(0, 0) < walk && walked->i64(0, 1) < allowance)
                return rows;
            rare_.prefer_plain(missed);
        } else if (pairs.size() == 1 && !rare_.plain_preferred(missed)) {
            const std::string most = std::to_string(allowance);
            auto rows = read_entries(*run(kPairPage, {match, limit, skip, below, pairs[0], most}));
            if (full(rows) || run(kPairWalked, {pairs[0], below, most})->i64(0, 0) < allowance)
                return rows;
            rare_.prefer_plain(missed);
        }
        // A text the walk did not find often enough goes to the trigram
        // index directly for a while.
        if (!rare_text_.plain_preferred(missed)) {
            const std::int64_t walk = allowance * kNewestWalkFactor;
            const std::string most = std::to_string(walk);
            auto rows = read_entries(*run(kNewestPage, {match, limit, skip, below, most}));
            if (full(rows) || run(kNewestWalked, {below, most})->i64(0, 0) < walk)
                return rows;
            rare_text_.prefer_plain(missed);
        }
        return read_entries(*query(has_word(q.folded) ? kLikePageIndexed : kLikePageWalk, {match, limit, skip, below}));
    }

    // The side-table tokens of the search's two rarest character pairs
    // (one where the text has one distinct pair), for searches the trigram
    // index answers. A text with the field separator in it can match across
    // fields, which no pair in the side table does.
    template<class InTime>
    std::vector<std::string> rarest_pairs(Conn &c, const std::u32string &folded, std::string &state,
                                          const InTime &in_time)
    {
        if (folded.size() < 3 || folded.find(text::kFieldSeparator) != std::u32string::npos)
            return {};
        // Every pair not measured lately, measured in one round trip.
        const auto pairs = rare_.rarest(
            folded, 2, 2,
            [&](const std::vector<std::u32string> &pieces) {
                std::string tokens;
                for (const auto &p : pieces) {
                    if (!tokens.empty())
                        tokens += ' ';
                    tokens += text::gram_token(p);
                }
                in_time();
                auto r = c.run(kSamplePairs, {tokens}, &state);
                std::vector<RarePieces::Sample> out(pieces.size());
                for (int i = 0; i < r->rows(); ++i) {
                    auto &s = out.at(static_cast<std::size_t>(r->i64(i, 0) - 1));
                    s.found = r->i64(i, 1);
                    s.deepest_id = r->i64(i, 2);
                    s.newest_id = r->i64(i, 3);
                }
                return out;
            },
            kMostPairsMeasured);
        std::vector<std::string> out;
        for (const auto &p : pairs)
            out.push_back(text::gram_token(p));
        return out;
    }

public:
    std::vector<StoreOutcome> insert_batch(const std::vector<NewEntry> &batch, const Limits &limits) override
    {
        std::vector<std::string> params = batch_params(batch, limits);
        std::lock_guard lk(writer_mu_);
        // One statement, its own transaction: the answer arrives once it has
        // committed. Two batches holding the same two reports in opposite
        // orders can wait for each other; the server then refuses one, which
        // stored nothing and runs once more. So does one whose connection
        // broke before it could commit.
        for (int attempt = 0;; ++attempt) {
            params[17] = std::to_string(next_token());
            std::string state;
            writer_.ensure();
            try {
                return read_outcomes(writer_.query(kReportCall, params, &state)->str(0, 0), batch.size());
            } catch (const StoreError &e) {
                if (!writer_.fate_unknown()) {
                    if (attempt > 0 || state != "40P01")
                        throw;
                    continue;
                }
                // The connection broke with the batch sent: whether it
                // committed is for the database to say.
                if (auto stored = settle(params[17], e.what()))
                    return read_outcomes(*stored, batch.size());
                if (attempt > 0)
                    throw StoreError(std::string("the report batch was not stored: ") + e.what());
            }
        }
    }

    // Once a minute, the batch answers past any writer's need go.
    void maintain() override
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_prune_)
            return;
        next_prune_ = now + std::chrono::minutes(1);
        std::lock_guard lk(writer_mu_);
        try {
            writer_.ensure();
            writer_.exec("DELETE FROM report_batches WHERE at < now() - interval '10 minutes'");
        } catch (const StoreError &e) {
            log::warning(std::string("store: cannot prune the report batch answers: ") + e.what());
        }
    }

    std::vector<Entry> all_entries(std::int64_t limit, std::int64_t offset) override
    {
        std::lock_guard lk(writer_mu_);
        writer_.ensure();
        auto r = writer_.query("SELECT " ENTRY_COLUMNS " FROM entries e ORDER BY e.id DESC LIMIT $1 OFFSET $2",
                               {std::to_string(limit), std::to_string(offset)});
        return read_entries(*r);
    }

    std::vector<Entry> find_entries(const std::u32string &folded, std::int64_t limit) override
    {
        std::lock_guard lk(writer_mu_);
        writer_.ensure();
        auto r = writer_.query("SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                               " ORDER BY e.id DESC LIMIT $2",
                               {like_pattern(text::encode_utf8(folded)), std::to_string(limit)});
        return read_entries(*r);
    }

    std::optional<Entry> entry(std::int64_t id) override
    {
        std::lock_guard lk(writer_mu_);
        writer_.ensure();
        auto r = writer_.query("SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.id = $1", {std::to_string(id)});
        auto found = read_entries(*r);
        if (found.empty())
            return std::nullopt;
        return std::move(found.front());
    }

    bool set_status(std::int64_t id, Status s) override
    {
        return moderate("UPDATE entries SET status = $1 WHERE id = $2",
                        {std::to_string(static_cast<int>(s)), std::to_string(id)});
    }

    // The side-table rows go first, found by the grams of the entry's fields.
    bool remove(std::int64_t id) override
    {
        return moderate("WITH gone AS (DELETE FROM entries WHERE id = $1 RETURNING name, ident, event)"
                        " SELECT name, ident, event FROM gone",
                        {std::to_string(id)}, [&](const Result &r) {
                            if (r.rows() == 0)
                                return;
                            writer_.query(
                                "DELETE FROM entry_grams WHERE gram = ANY(string_to_array($1, ' ')) AND entry_id = $2",
                                {search_grams(r.str(0, 0), r.str(0, 1), r.str(0, 2)), std::to_string(id)});
                        });
    }

private:
    // The batch function's parameters but the token ($18, per attempt).
    static std::vector<std::string> batch_params(const std::vector<NewEntry> &batch, const Limits &limits)
    {
        std::vector<std::string> params(18);
        std::vector<std::string> column;
        auto as_array = [&](auto field) {
            column.clear();
            for (const auto &n : batch)
                column.push_back(field(n));
            return array_literal(column);
        };
        params[0] = as_array([](const NewEntry &n) { return n.name; });
        params[1] = as_array([](const NewEntry &n) { return n.ident; });
        params[2] = as_array([](const NewEntry &n) { return n.year; });
        params[3] = as_array([](const NewEntry &n) { return n.event; });
        params[4] = as_array([](const NewEntry &n) { return std::to_string(n.now_ms); });
        params[5] = as_array([](const NewEntry &n) { return n.address; });
        params[6] = as_array([](const NewEntry &n) { return n.rate_key; });
        params[7] = as_array([](const NewEntry &n) { return n.duplicate_key; });
        params[8] = as_array([](const NewEntry &n) { return n.search_text; });
        params[9] = as_array([](const NewEntry &n) { return n.grams; });
        params[10] = std::to_string(limits.min_interval_ms);
        params[11] = std::to_string(limits.daily_limit);
        params[12] = std::to_string(kDayMs);
        column.clear();
        for (const StoreOutcome rule : kReportRules)
            column.push_back(std::to_string(static_cast<int>(rule)));
        params[13] = array_literal(column);
        params[14] = std::to_string(static_cast<int>(StoreOutcome::TooFast));
        params[15] = std::to_string(static_cast<int>(StoreOutcome::DailyLimit));
        params[16] = std::to_string(static_cast<int>(StoreOutcome::Duplicate));
        return params;
    }

    // "{0,2,1}", one outcome a report.
    static std::vector<StoreOutcome> read_outcomes(const std::string &outcomes, std::size_t expected)
    {
        std::vector<StoreOutcome> out;
        for (std::size_t at = 1; at < outcomes.size(); at += 2)
            out.push_back(static_cast<StoreOutcome>(outcomes[at] - '0'));
        if (out.size() != expected)
            throw StoreError("postgresql: the report batch answered " + outcomes);
        return out;
    }

    // A token no other batch of any writer holds, short of chance.
    std::int64_t next_token()
    {
        std::uniform_int_distribution<std::int64_t> any(1, std::numeric_limits<std::int64_t>::max());
        return any(token_rng_);
    }

    // Whether the batch under `token` committed: its answers if it did,
    // nothing if it did not and never will. The writer marks the token as
    // its own; a batch still running is waited for (the mark waits on the
    // token's key), and one not yet begun fails on the mark when it ends.
    // While the database cannot tell, neither answer would be true: past
    // kMostSettleWait the process stops without answering.
    std::optional<std::string> settle(const std::string &token, std::string why)
    {
        log::warning("store: the connection broke while a report batch was sent (" + why
                     + "); asking the database whether it was stored");
        const auto until = std::chrono::steady_clock::now() + kMostSettleWait;
        for (;;) {
            try {
                writer_.ensure();
                writer_.exec("BEGIN; SET LOCAL statement_timeout = 5000");
                auto mark
                    = writer_.query("INSERT INTO report_batches(token) VALUES ($1) ON CONFLICT DO NOTHING", {token});
                const bool marked = std::strcmp(PQcmdTuples(mark->r), "1") == 0;
                writer_.exec("COMMIT");
                if (marked)
                    return std::nullopt;
                // A new statement: its snapshot shows the commit waited for.
                auto r = writer_.query("SELECT outcomes FROM report_batches WHERE token = $1", {token});
                if (r->rows() == 1)
                    return r->null(0, 0) ? std::nullopt : std::optional<std::string>(r->str(0, 0));
            } catch (const StoreError &e) {
                writer_.rollback();
                why = e.what();
            }
            if (std::chrono::steady_clock::now() >= until)
                stop_durability_unknown("cannot tell whether a report batch was stored: " + why);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // BEGIN on the writer. A session the server ended while idle fails its
    // first statement; nothing was sent yet, so it is sent again once on the
    // reset connection.
    void begin_writing()
    {
        writer_.ensure();
        try {
            writer_.exec("BEGIN");
        } catch (const StoreError &) {
            if (!writer_.broken())
                throw;
            writer_.ensure();
            writer_.exec("BEGIN");
        }
    }

    // Hide, restore and delete move the moderation epoch in the same
    // transaction, which voids every instance's remembered page ends.
    bool moderate(const char *sql, const std::vector<std::string> &params,
                  const std::function<void(const Result &)> &then = {})
    {
        std::lock_guard lk(writer_mu_);
        begin_writing();
        try {
            auto r = writer_.query(sql, params);
            const bool found = std::strcmp(PQcmdTuples(r->r), "0") != 0;
            if (then)
                then(*r);
            writer_.exec("UPDATE moderation_epoch SET n = n + 1");
            writer_.exec("COMMIT");
            return found;
        } catch (...) {
            writer_.rollback();
            throw;
        }
    }

    void migrate()
    {
        if (writer_.query("SELECT pg_is_in_recovery()", {})->str(0, 0) == "t")
            throw StoreError("postgresql: --database is a standby in recovery; give the primary there and the standby"
                             " as --read-database");
        writer_.exec("BEGIN");
        try {
            // Instances starting together must not both run a migration.
            writer_.query("SELECT pg_advisory_xact_lock($1)", {std::to_string(kMigrationLockKey)});
            writer_.exec("CREATE TABLE IF NOT EXISTS parvellan_schema(version integer NOT NULL)");
            auto r = writer_.query("SELECT version FROM parvellan_schema", {});
            int version = r->rows() ? static_cast<int>(r->i64(0, 0)) : 0;
            if (r->rows() == 0)
                writer_.exec("INSERT INTO parvellan_schema VALUES (0)");
            if (version > kSchemaVersion)
                throw StoreError("database schema version " + std::to_string(version)
                                 + " is newer than this program understands (" + std::to_string(kSchemaVersion) + ")");
            // All steps share the transaction: a failed step leaves the old schema.
            for (; version < kSchemaVersion; ++version)
                writer_.exec(kMigrations[version]);
            writer_.query("UPDATE parvellan_schema SET version = $1", {std::to_string(version)});
            writer_.exec(kReportBatch);
            writer_.exec("COMMIT");
        } catch (...) {
            writer_.rollback();
            throw;
        }
    }

    // A standby runs no migrations: it shows the primary's schema once it
    // has replayed it, which a service started with the primary waits for.
    void await_standby_schema()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool told = false;
        for (;;) {
            std::int64_t version = -1;
            std::string why;
            try {
                // The database itself may not have reached the standby yet.
                Conn standby(opts_.read_database, {});
                if (!told && standby.query("SELECT pg_is_in_recovery()", {})->str(0, 0) != "t")
                    log::warning(
                        "store: the read database is not a standby in recovery; searches read it all the same");
                told = true;
                version = standby.query("SELECT coalesce(max(version), 0) FROM parvellan_schema", {})->i64(0, 0);
            } catch (const StoreError &e) {
                why = e.what();
            }
            if (version == kSchemaVersion)
                return;
            if (version > kSchemaVersion || std::chrono::steady_clock::now() >= until)
                throw StoreError("postgresql: the read database "
                                 + (why.empty() ? "has schema version " + std::to_string(version) + ", not "
                                            + std::to_string(kSchemaVersion) + " as the primary"
                                                : "cannot be read: " + why));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    struct Lease
    {
        PgStore *owner = nullptr;
        Reader *reader = nullptr;
        Lease() = default;
        Lease(PgStore *o, Reader *r) : owner(o), reader(r) {}
        Lease(Lease &&o) noexcept : owner(o.owner), reader(o.reader) { o.reader = nullptr; }
        Lease &operator=(Lease &&) = delete;
        ~Lease()
        {
            if (reader)
                owner->give_back(reader);
        }
    };

    Lease borrow(std::chrono::milliseconds bound)
    {
        std::unique_lock lk(pool_mu_);
        if (idle_.empty() && opened_ < opts_.read_connections) {
            ++opened_;
            lk.unlock();
            auto r = std::make_unique<Reader>();
            // The prepared statements' plans hold for any value; planned for
            // the value, the pair walk's custom plan was ten times dearer.
            const pg::Session session{
                {{"plan_cache_mode", "force_generic_plan"}, {"statement_timeout", std::to_string(bound.count())}},
                kReaderStatements};
            try {
                r->primary = std::make_unique<Conn>(uri_, session);
            } catch (...) {
                std::lock_guard relk(pool_mu_);
                --opened_;
                throw;
            }
            if (!opts_.read_database.empty()) {
                try {
                    r->standby = std::make_unique<Conn>(opts_.read_database, session);
                } catch (const StoreError &e) {
                    // Searched on the primary until this connection is opened again.
                    log::warning(std::string("store: cannot open the read database, searching the primary: ")
                                 + e.what());
                }
            }
            std::lock_guard relk(pool_mu_);
            Reader *raw = r.get();
            owned_.push_back(std::move(r));
            return Lease(this, raw);
        }
        if (!pool_cv_.wait_for(lk, bound, [&] { return !idle_.empty(); }))
            return {};
        Reader *r = idle_.back();
        idle_.pop_back();
        return Lease(this, r);
    }

    void give_back(Reader *c)
    {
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
    std::mt19937_64 token_rng_{std::random_device{}()};
    std::chrono::steady_clock::time_point next_prune_{};
    PageAnchors anchors_;
    RarePieces rare_;
    RarePieces rare_text_; // only its note of texts the walks missed
    // Read-after-write on the standby: the furthest it was seen to replay.
    std::mutex replay_mu_;
    std::condition_variable replay_cv_;
    bool replay_asking_ = false;
    std::chrono::steady_clock::time_point replay_asked_at_{};
    std::int64_t replayed_ = 0;
    // Until when searches leave the standby out (steady clock ticks).
    std::atomic<std::chrono::steady_clock::rep> standby_rest_{0};
    std::mutex pool_mu_;
    std::condition_variable pool_cv_;
    std::vector<std::unique_ptr<Reader>> owned_;
    int opened_ = 0;
    std::vector<Reader *> idle_;
};

} // namespace

std::unique_ptr<Store> open_postgres(const std::string &uri, const StoreOptions &opts)
{
    return std::make_unique<PgStore>(uri, opts);
}

} // namespace parvellan
