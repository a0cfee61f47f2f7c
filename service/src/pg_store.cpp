// PostgreSQL backend. Any number of service instances may share one
// database, each with a few batches of reports in flight: a batch is one
// call of a function in the database, which holds a transaction-scoped
// lock per rate key (so the rate limits of every writer hold) and relies on
// the unique key for duplicates. Ids may become visible out of order across
// batches; remembered page ends are taken only from snapshots in which they
// cannot. Searches go to a pool of connections, on a standby where one is
// given (pg_search.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <limits>
#include <optional>
#include <random>
#include <type_traits>

#include "service/src/log.h"
#include "service/src/pg_conn.h"
#include "service/src/pg_wait_bound.h"
#include "service/src/pg_schema.h"
#include "service/src/pg_search.h"
#include "service/src/report_rules.h"
#include "service/src/store.h"
#include "service/src/text.h"

namespace parvellan {
namespace {

using pg::Conn;
using pg::like_pattern;
using pg::Prepared;
using pg::read_entries;
using pg::Result;
using pg::WaitBound;

// Read-after-write with a standby: how far the primary's WAL is, and how
// far the standby has replayed, as plain numbers. A report is answered
// once its commit is flushed (synchronous_commit, on by default), and the
// primary sends the standby only flushed WAL: the flushed position is the
// one to wait for.
const Prepared kPrimaryLsn{"primary_lsn", "SELECT (pg_current_wal_flush_lsn() - '0/0')::bigint"};
const Prepared kReplayedTo{"replayed_to", "SELECT coalesce((pg_last_wal_replay_lsn() - '0/0')::bigint, 0)"};

// The cheaper read-after-write rule, for a standby that applies every
// commit before the primary answers it (a synchronous standby, with the
// commits at synchronous_commit = remote_apply, which the batch function
// sets): how the standby names itself to the primary (its walreceiver's
// application_name), and whether the primary names that standby, and it
// alone, as synchronous ('sync': not 'potential', nor 'quorum', where a
// commit need not wait for this one), with its flushed WAL position. Both
// need pg_read_all_stats (or a superuser); without it the columns are NULL
// and the standby does not count as synchronous.
const Prepared kWalReceiver{"wal_receiver", "SELECT status, conninfo FROM pg_stat_wal_receiver"};
const Prepared kSyncState{"sync_state",
                          "SELECT count(*) = 1 AND coalesce(bool_and(sync_state = 'sync' AND state = 'streaming'),"
                          " false), (pg_current_wal_flush_lsn() - '0/0')::bigint"
                          " FROM pg_stat_replication WHERE application_name = $1"};

// Every search connection's statements.
const std::vector<Prepared> &reader_statements()
{
    static const std::vector<Prepared> all = [] {
        auto s = pg::search_statements();
        s.push_back(kPrimaryLsn);
        s.push_back(kReplayedTo);
        s.push_back(kWalReceiver);
        s.push_back(kSyncState);
        return s;
    }();
    return all;
}

// The application_name a walreceiver's connection string gives the
// primary: its own, else the fallback (cluster_name, or "walreceiver").
std::string application_name_of(const std::string &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    if (!options)
        return {};
    std::string name, fallback;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val && std::strcmp(o->keyword, "application_name") == 0)
            name = o->val;
        else if (o->val && std::strcmp(o->keyword, "fallback_application_name") == 0)
            fallback = o->val;
    }
    PQconninfoFree(options);
    return name.empty() ? fallback : name;
}

// The call that decides and stores a batch of reports.
const char *const kReportCall = "SELECT parvellan_report_batch($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12,"
                                " $13, $14, $15, $16, $17, $18, $19, $20)";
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

// How often an instance asks the primary whether its standby is still the
// synchronous one, and how long one answer is trusted, counted from before
// it was asked. Past that, or once an answer says no or cannot be had,
// searches go back to reading the primary's position at once. A change on
// the primary (synchronous_standby_names reloaded, another standby taking
// over) is thus seen within kSyncTrustFor; it is the one window in which a
// search on the standby may miss a report answered OK just before it.
constexpr std::chrono::milliseconds kSyncLookEvery{100};
constexpr std::chrono::milliseconds kSyncTrustFor{150};
static_assert(kSyncTrustFor > kSyncLookEvery, "an answer is renewed before it lapses");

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

class PgStore final : public Store
{
    // A search's connections: to the primary, and to the standby if any.
    struct Reader
    {
        std::unique_ptr<Conn> primary, standby;
    };

public:
    PgStore(const std::string &uri, const StoreOptions &opts) : uri_(uri), opts_(opts), standby_wait_(opts.standby_wait)
    {
        // remote_apply: moderation, like reports (the batch function sets
        // it for every caller), is applied on a synchronous standby before
        // it is answered. Without one it is the same as on.
        const pg::Session session{{{"statement_timeout", "0"},
                                   {"client_connection_check_interval", "1000"},
                                   {"synchronous_commit", "remote_apply"}},
                                  {}};
        writers_.push_back(std::make_unique<Conn>(uri, session));
        pg::migrate(*writers_.front(), opts_.stop);
        while (writers_.size() < static_cast<std::size_t>(std::max(1, opts_.write_connections)))
            writers_.push_back(std::make_unique<Conn>(uri, session));
        for (auto &w : writers_)
            idle_writers_.push_back(w.get());
        if (!opts_.read_database.empty())
            pg::await_standby_schema(opts_.read_database);
    }

    std::size_t writers() const override { return writers_.size(); }

    ListResult list(const Query &q) override
    {
        const auto deadline = std::chrono::steady_clock::now() + q.bound;
        auto lease = borrow(q.bound);
        if (!lease.reader)
            return {true, {}};
        Reader &r = *lease.reader;
        if (r.standby && std::chrono::steady_clock::now() >= standby_rests_until()) {
            try {
                look_if_due(r);
                // Every report answered OK before this search arrived has
                // been applied on the standby.
                if (std::chrono::steady_clock::now() < synchronous_until())
                    return searcher_.search_on(*r.standby, q, deadline);
                if (auto found = search_standby(r, q, deadline))
                    return std::move(*found);
                rest_standby(kBehindRest);
            } catch (const StoreError &e) {
                log::warning(std::string("store: the read database failed, searching the primary: ") + e.what());
                rest_standby(kFailedRest);
            }
        }
        return searcher_.search_on(*r.primary, q, deadline);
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
            found = searcher_.search_on(*r.standby, q, deadline);
        } catch (...) {
            r.primary->discard();
            throw;
        }
        const std::int64_t lsn = r.primary->take()->i64(0, 0);
        if (seen >= lsn)
            return found;
        if (standby_caught_up(*r.standby, lsn, until))
            return searcher_.search_on(*r.standby, q, deadline);
        return std::nullopt;
    }

    std::chrono::steady_clock::time_point synchronous_until() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(synchronous_until_.load()));
    }

    // One search at a time, every kSyncLookEvery, asks whether the standby
    // is the primary's synchronous standby. A yes counts only once the
    // standby has replayed what the primary had flushed when it said so:
    // reports answered before the standby became synchronous (or while it
    // was out of sync between two looks) did not wait for it. A standby
    // that fails here is left to the caller; a primary that fails only
    // ends the cheaper rule.
    void look_if_due(Reader &r)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now.time_since_epoch().count() < next_look_.load() || looking_.exchange(true))
            return;
        struct Done
        {
            std::atomic<bool> &flag;
            ~Done() { flag.store(false); }
        } done{looking_};
        next_look_.store((now + kSyncLookEvery).time_since_epoch().count());
        std::string name;
        try {
            name = retrying(*r.standby, [&](std::string &state) {
                auto w = r.standby->run(kWalReceiver, {}, &state);
                return w->rows() == 1 && !w->null(0, 1) && w->str(0, 0) == "streaming"
                    ? application_name_of(w->str(0, 1))
                    : std::string();
            });
        } catch (const StoreError &) {
            synchronous_until_.store(0);
            throw;
        }
        bool synchronous = false;
        std::int64_t flushed = 0;
        if (!name.empty()) {
            try {
                auto s = retrying(*r.primary,
                                  [&](std::string &state) { return r.primary->run(kSyncState, {name}, &state); });
                synchronous = s->str(0, 0) == "t";
                flushed = s->i64(0, 1);
            } catch (const StoreError &) {
                // The search that follows meets the primary's failure.
                synchronous_until_.store(0);
                return;
            }
        }
        bool caught_up = false;
        try {
            caught_up = synchronous && standby_caught_up(*r.standby, flushed, now + kMostReplayWait);
        } catch (const StoreError &) {
            synchronous_until_.store(0);
            throw;
        }
        synchronous_until_.store(caught_up ? (now + kSyncTrustFor).time_since_epoch().count() : 0);
        const int seen = synchronous ? 1 : 0;
        if (seen_synchronous_.exchange(seen) != seen)
            log::notice(synchronous ? "store: the read database \"" + name
                                + "\" is the primary's synchronous standby; searches there no longer ask the"
                                  " primary how far its WAL is"
                                    : "store: the read database is not (or no longer) the primary's synchronous"
                                      " standby ("
                                + (name.empty() ? std::string("no streaming walreceiver seen") : "as \"" + name + "\"")
                                + "); each search there asks the primary how far its WAL is");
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

    // A writer connection, for as long as it lives: one for each batch in
    // flight, and moderation and pruning take one too.
    class Writing
    {
    public:
        explicit Writing(PgStore &s) : s_(s)
        {
            std::unique_lock lk(s.writers_mu_);
            s.writers_cv_.wait(lk, [&] { return !s.idle_writers_.empty(); });
            c_ = s.idle_writers_.back();
            s.idle_writers_.pop_back();
        }
        ~Writing()
        {
            {
                std::lock_guard lk(s_.writers_mu_);
                s_.idle_writers_.push_back(c_);
            }
            s_.writers_cv_.notify_one();
        }
        Writing(const Writing &) = delete;
        Writing &operator=(const Writing &) = delete;
        Conn &operator*() const { return *c_; }
        Conn *operator->() const { return c_; }

    private:
        PgStore &s_;
        Conn *c_;
    };

public:
    std::vector<StoreOutcome> insert_batch(const std::vector<NewEntry> &batch, const Limits &limits) override
    {
        std::vector<std::string> params = batch_params(batch, limits);
        const Writing w(*this);
        // One statement, its own transaction: the answer arrives once it has
        // committed. Two batches holding the same two reports in opposite
        // orders can wait for each other; the server then refuses one, which
        // stored nothing and runs once more. So does one whose connection
        // broke before it could commit.
        for (int attempt = 0;; ++attempt) {
            params[17] = std::to_string(next_token());
            std::string state;
            w->ensure();
            try {
                auto r = within_standby_wait(*w, [&] { return w->query(kReportCall, params, &state); });
                return read_outcomes(r->str(0, 0), batch.size());
            } catch (const StoreError &e) {
                if (!w->fate_unknown()) {
                    if (attempt > 0 || state != "40P01")
                        throw;
                    continue;
                }
                // The connection broke with the batch sent: whether it
                // committed is for the database to say.
                if (auto stored = settle(*w, params[17], e.what()))
                    return read_outcomes(*stored, batch.size());
                if (attempt > 0)
                    throw StoreError(std::string("the report batch was not stored: ") + e.what());
            }
        }
    }

    // Once a minute, the batch answers past any writer's need go.
    bool maintain() override
    {
        {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lk(prune_mu_);
            if (now < next_prune_)
                return false;
            next_prune_ = now + std::chrono::minutes(1);
        }
        const Writing w(*this);
        try {
            w->ensure();
            w->exec("DELETE FROM report_batches WHERE at < now() - interval '10 minutes'");
        } catch (const StoreError &e) {
            log::warning(std::string("store: cannot prune the report batch answers: ") + e.what());
        }
        return false;
    }

    std::vector<Entry> all_entries(std::int64_t limit, std::int64_t offset) override
    {
        const Writing w(*this);
        w->ensure();
        auto r = w->query("SELECT " ENTRY_COLUMNS " FROM entries e ORDER BY e.id DESC LIMIT $1 OFFSET $2",
                          {std::to_string(limit), std::to_string(offset)});
        return read_entries(*r);
    }

    std::vector<Entry> find_entries(const std::u32string &folded, std::int64_t limit) override
    {
        const Writing w(*this);
        w->ensure();
        auto r = w->query("SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                          " ORDER BY e.id DESC LIMIT $2",
                          {like_pattern(text::encode_utf8(folded)), std::to_string(limit)});
        return read_entries(*r);
    }

    std::optional<Entry> entry(std::int64_t id) override
    {
        const Writing w(*this);
        w->ensure();
        auto r = w->query("SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.id = $1", {std::to_string(id)});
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
        static_assert(pg::kLongGramIdBits == 40, "the keys of long grams below shift by 40");
        return moderate("WITH gone AS (DELETE FROM entries WHERE id = $1 RETURNING name, ident, event, haystack)"
                        " SELECT name, ident, event, haystack FROM gone",
                        {std::to_string(id)}, [&](Conn &w, const Result &r) {
                            if (r.rows() == 0)
                                return;
                            const std::string sid = std::to_string(id);
                            w.query("DELETE FROM entry_grams WHERE gram = ANY(string_to_array($1, ' ')::bigint[])"
                                    " AND entry_id = $2",
                                    {pg::gram_codes_text(search_grams(r.str(0, 0), r.str(0, 1), r.str(0, 2))), sid});
                            w.query(
                                "DELETE FROM entry_long_grams WHERE gram_entry = ANY(ARRAY(SELECT b::bigint << 40 | $2"
                                " FROM unnest(string_to_array($1, ' ') || string_to_array($3, ' ')) b))",
                                {pg::long_gram_buckets_text(r.str(0, 3)), sid, pg::triple_buckets_text(r.str(0, 3))});
                        });
    }

private:
    // The batch function's parameters but the token ($18, per attempt).
    static std::vector<std::string> batch_params(const std::vector<NewEntry> &batch, const Limits &limits)
    {
        std::vector<std::string> params(20);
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
        params[9] = as_array([](const NewEntry &n) { return pg::gram_codes_text(n.grams); });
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
        params[18] = as_array([](const NewEntry &n) { return pg::long_gram_buckets_text(n.search_text); });
        params[19] = as_array([](const NewEntry &n) { return pg::triple_buckets_text(n.search_text); });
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
        const std::lock_guard lk(token_mu_);
        std::uniform_int_distribution<std::int64_t> any(1, std::numeric_limits<std::int64_t>::max());
        return any(token_rng_);
    }

    // Whether the batch under `token` committed: its answers if it did,
    // nothing if it did not and never will. The writer marks the token as
    // its own; a batch still running is waited for (the mark waits on the
    // token's key), and one not yet begun fails on the mark when it ends.
    // While the database cannot tell, neither answer would be true: past
    // kMostSettleWait the process stops without answering.
    std::optional<std::string> settle(Conn &writer, const std::string &token, std::string why)
    {
        log::warning("store: the connection broke while a report batch was sent (" + why
                     + "); asking the database whether it was stored");
        const auto until = std::chrono::steady_clock::now() + kMostSettleWait;
        for (;;) {
            try {
                writer.ensure();
                writer.exec("BEGIN; SET LOCAL statement_timeout = 5000");
                auto mark
                    = writer.query("INSERT INTO report_batches(token) VALUES ($1) ON CONFLICT DO NOTHING", {token});
                const bool marked = std::strcmp(PQcmdTuples(mark->r), "1") == 0;
                commit_bounded(writer);
                if (marked)
                    return std::nullopt;
                // A new statement: its snapshot shows the commit waited for.
                auto r = writer.query("SELECT outcomes FROM report_batches WHERE token = $1", {token});
                if (r->rows() == 1) {
                    if (r->null(0, 0))
                        return std::nullopt;
                    // The batch may have been cut off while it waited for a
                    // synchronous standby. A commit after it in the WAL
                    // waits in its place before the reports are answered.
                    within_standby_wait(writer, [&] {
                        return writer.query("SELECT pg_logical_emit_message(true, 'parvellan', '')", {});
                    });
                    return r->str(0, 0);
                }
            } catch (const StoreError &e) {
                writer.rollback();
                why = e.what();
            }
            if (std::chrono::steady_clock::now() >= until)
                stop_durability_unknown("cannot tell whether a report batch was stored: " + why);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // A commit cut short while it waited for a synchronous standby is on the
    // primary alone. It is answered only once every instance's last look
    // that the standby is synchronous has lapsed: every look since finds
    // the standby behind that commit, so searches there ask the primary
    // again until it has applied it.
    static void released_alone()
    {
        log::warning("store: a commit waited --standby-wait-ms for a synchronous standby and was made on the primary"
                     " alone");
        std::this_thread::sleep_for(2 * kSyncTrustFor);
    }

    // f(), a statement on a writer that may commit, within
    // --standby-wait-ms; a commit cut short is answered as released_alone
    // says.
    template<class F>
    std::invoke_result_t<F> within_standby_wait(Conn &writer, const F &f)
    {
        bool cut = false;
        auto r = standby_wait_.run(writer.raw(), cut, f);
        if (cut)
            released_alone();
        return r;
    }

    // COMMIT on a writer, within --standby-wait-ms.
    void commit_bounded(Conn &writer)
    {
        within_standby_wait(writer, [&] {
            writer.exec("COMMIT");
            return 0;
        });
    }

    // BEGIN on the writer. A session the server ended while idle fails its
    // first statement; nothing was sent yet, so it is sent again once on the
    // reset connection.
    static void begin_writing(Conn &writer)
    {
        writer.ensure();
        try {
            writer.exec("BEGIN");
        } catch (const StoreError &) {
            if (!writer.broken())
                throw;
            writer.ensure();
            writer.exec("BEGIN");
        }
    }

    // Hide, restore and delete move the moderation epoch in the same
    // transaction, which voids every instance's remembered page ends.
    bool moderate(const char *sql, const std::vector<std::string> &params,
                  const std::function<void(Conn &, const Result &)> &then = {})
    {
        const Writing w(*this);
        begin_writing(*w);
        try {
            auto r = w->query(sql, params);
            const bool found = std::strcmp(PQcmdTuples(r->r), "0") != 0;
            if (then)
                then(*w, *r);
            w->exec("UPDATE moderation_epoch SET n = n + 1");
            commit_bounded(*w);
            return found;
        } catch (...) {
            w->rollback();
            throw;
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
            // No search gains from parallel workers: once the statistics of
            // a grown side table made the generic plan of a page of "店"
            // gather from one, starting it took 7 ms of a 0.3 ms page.
            // Their generic plans' estimates can pass the cost from which
            // the server compiles a plan, some 100 ms for a query that runs
            // in a fraction of one.
            const pg::Session session{{{"plan_cache_mode", "force_generic_plan"},
                                       {"max_parallel_workers_per_gather", "0"},
                                       {"statement_timeout", std::to_string(bound.count())},
                                       {"jit", "off"}},
                                      reader_statements()};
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
    // Writer connections, and those no batch or moderation holds.
    std::vector<std::unique_ptr<Conn>> writers_;
    std::mutex writers_mu_;
    std::condition_variable writers_cv_;
    std::vector<Conn *> idle_writers_;
    WaitBound standby_wait_;
    std::mutex token_mu_;
    std::mt19937_64 token_rng_{std::random_device{}()};
    std::mutex prune_mu_;
    std::chrono::steady_clock::time_point next_prune_{};
    pg::Searcher searcher_;
    // Read-after-write on the standby: the furthest it was seen to replay.
    std::mutex replay_mu_;
    std::condition_variable replay_cv_;
    bool replay_asking_ = false;
    std::chrono::steady_clock::time_point replay_asked_at_{};
    std::int64_t replayed_ = 0;
    // Until when searches leave the standby out (steady clock ticks).
    std::atomic<std::chrono::steady_clock::rep> standby_rest_{0};
    // Until when the standby is known to apply every commit before it is
    // answered (steady clock ticks; 0: not known), and when to ask again.
    std::atomic<std::chrono::steady_clock::rep> synchronous_until_{0};
    std::atomic<std::chrono::steady_clock::rep> next_look_{0};
    std::atomic<bool> looking_{false};
    std::atomic<int> seen_synchronous_{-1}; // what was logged last; -1: nothing yet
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