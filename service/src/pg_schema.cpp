// The PostgreSQL store's schema: migrations under a version row, all in
// one transaction, and the report batch function, put in place on every
// start.
#include "service/src/pg_schema.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/src/log.h"
#include "service/src/long_grams.h"
#include "service/src/store.h"
#include "service/src/text.h"

namespace parvellan::pg {
namespace {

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
    // The index of long grams (long_grams.h): one key per entry and bucket,
    // walked newest first within a bucket. Filled by fill_long_grams in the
    // same transaction.
    "CREATE TABLE entry_long_grams(gram_entry bigint NOT NULL)",
    // The side table keyed by numbers (gram_code) rather than by collated
    // text: inserting a report's rows is a large part of its time, and into
    // a B-tree of integers it takes 27-30% less (measured side by side on
    // 22 million rows). The column is rewritten from the text form
    // "u<hex>" / "b<hex>x<hex>".
    R"sql(
    ALTER TABLE entry_grams ALTER COLUMN gram TYPE bigint USING CASE WHEN left(gram, 1) = 'u'
      THEN ('x' || lpad(substr(gram, 2), 16, '0'))::bit(64)::bigint << 32
      ELSE (('x' || lpad(split_part(substr(gram, 2), 'x', 1), 16, '0'))::bit(64)::bigint << 32)
        | (('x' || lpad(split_part(substr(gram, 2), 'x', 2), 16, '0'))::bit(64)::bigint + 1) END;
    )sql",
    // The side tables only grow, and autovacuum's default for inserts (a
    // fifth of the rows, some ten million at a million entries) would
    // never come: their newest pages would stay unmarked, and every walk,
    // newest first, would read the table for the entries it meets first.
    R"sql(
    ALTER TABLE entry_grams SET (autovacuum_vacuum_insert_scale_factor = 0,
                                 autovacuum_vacuum_insert_threshold = 200000);
    ALTER TABLE entry_long_grams SET (autovacuum_vacuum_insert_scale_factor = 0,
                                      autovacuum_vacuum_insert_threshold = 200000);
    )sql",
    // The pieces of three characters join the index of long grams
    // (triple_bucket): fill_triples adds every entry's and builds the
    // index anew, once, from all the keys. A store older than the long
    // grams has that index built twice, the first time by fill_long_grams.
    "DROP INDEX entry_long_grams_walk",
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
constexpr int kLongGrams = 5; // the migration that fills the index of long grams
constexpr int kGramCodes = 6; // the one that rewrites the side table
constexpr int kTriples = 8;   // the one that adds the pieces of three characters

// Entries read for the index of long grams at a time: some hundred thousand
// keys a statement.
constexpr int kFillChunk = 5000;

// The keys of `buckets_of` (a haystack's buckets) for every entry there
// is, and then the index's B-tree, built once from all the keys rather
// than key by key.
template<class Buckets>
void fill_index_keys(Conn &writer, const Buckets &buckets_of)
{
    std::string after = "0", keys;
    for (;;) {
        auto r = writer.query("SELECT id, haystack FROM entries WHERE id > $1 ORDER BY id LIMIT $2",
                              {after, std::to_string(kFillChunk)});
        if (r->rows() == 0)
            break;
        keys = "{";
        for (int i = 0; i < r->rows(); ++i) {
            const std::int64_t id = r->i64(i, 0);
            for (const std::uint32_t b : buckets_of(r->str(i, 1))) {
                if (keys.size() > 1)
                    keys += ',';
                keys += std::to_string(long_gram_key(b, id));
            }
        }
        keys += '}';
        after = r->str(r->rows() - 1, 0);
        writer.query("INSERT INTO entry_long_grams SELECT unnest($1::bigint[])", {keys});
    }
    writer.exec("CREATE INDEX entry_long_grams_walk ON entry_long_grams(gram_entry)");
}

bool any_entries(Conn &writer) { return writer.query("SELECT EXISTS (SELECT FROM entries)", {})->str(0, 0) == "t"; }

void fill_long_grams(Conn &writer)
{
    if (any_entries(writer))
        log::notice("store: building the index of long grams once; this reads every entry");
    fill_index_keys(writer, [](const std::string &h) { return long_gram_buckets(h); });
}

void fill_triples(Conn &writer)
{
    if (any_entries(writer))
        log::notice("store: adding the pieces of three characters to the index of long grams once; this reads"
                    " every entry and builds the index anew");
    fill_index_keys(writer, [](const std::string &h) { return triple_buckets(h); });
}

// A batch of reports, decided and stored in one statement: the rules in the
// order given ($14, with the codes of $15-$17), then the entry, then the
// side-table rows of every entry stored ($10, gram_codes_text; the long
// grams' buckets $19, those of its pieces of three characters $20), and
// last the answers under the batch's token ($18, NULL for a caller that
// does not ask). Put in place on every start, as a part of the program
// rather than of the schema; the earlier forms go, and no argument has a
// default, so that an instance of an older version, which writes no long
// grams, stores no report.
static_assert(kLongGramIdBits == 40, "the batch function shifts by 40 and refuses ids from 2^40");
const char *const kReportBatch = R"sql(
    SET LOCAL client_min_messages = warning;
    DROP FUNCTION IF EXISTS parvellan_report_batch(text[], text[], text[], text[], bigint[], text[], text[],
        text[], text[], text[], bigint, bigint, bigint, int[], int, int, int);
    DROP FUNCTION IF EXISTS parvellan_report_batch(text[], text[], text[], text[], bigint[], text[], text[],
        text[], text[], text[], bigint, bigint, bigint, int[], int, int, int, bigint);
    -- Made anew: a form that had defaults keeps them through CREATE OR REPLACE.
    DROP FUNCTION IF EXISTS parvellan_report_batch(text[], text[], text[], text[], bigint[], text[], text[],
        text[], text[], text[], bigint, bigint, bigint, int[], int, int, int, bigint, text[]);
    DROP FUNCTION IF EXISTS parvellan_report_batch(text[], text[], text[], text[], bigint[], text[], text[],
        text[], text[], text[], bigint, bigint, bigint, int[], int, int, int, bigint, text[], text[]);
    CREATE FUNCTION parvellan_report_batch(
        names text[], idents text[], years text[], events text[], created bigint[], addresses text[],
        rate_keys text[], duplicate_keys text[], haystacks text[], grams text[],
        min_interval_ms bigint, daily_limit bigint, day_ms bigint, rules int[],
        too_fast int, daily int, duplicate int, token bigint, long_grams text[], triples text[])
    RETURNS int[] LANGUAGE plpgsql AS $f$
    DECLARE
      outcomes int[] := '{}';
      i int;
      k int;
      rule int;
      refused int;
      last_ms bigint;
      new_id bigint;
      stored bigint[] := '{}';
    BEGIN
      -- Answered only once a synchronous standby, if there is one, shows
      -- the batch: searches there then need not ask the primary. Set here
      -- so that it holds for every instance's commits, of any version that
      -- calls this function; in the transaction, so it lasts to the commit.
      PERFORM set_config('synchronous_commit', 'remote_apply', true);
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
        new_id := NULL;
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
          -- A report of the same still being committed by another instance
          -- is waited for; once it is in, this one is its duplicate.
          INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, status, duplicate_key, haystack)
            VALUES (names[i], idents[i], years[i], events[i], created[i], addresses[i], rate_keys[i], 0,
                    duplicate_keys[i], haystacks[i])
            ON CONFLICT (duplicate_key) DO NOTHING RETURNING id INTO new_id;
          IF new_id IS NULL THEN refused := duplicate; END IF;
          IF new_id >= 1099511627776 THEN
            RAISE EXCEPTION 'entry ids past 2^40 do not fit the index of long grams';
          END IF;
        END IF;
        stored := stored || new_id;
        outcomes := outcomes || refused;
      END LOOP;
      -- The side-table rows of the whole batch in one statement, in index
      -- order: the rows of one piece land together on its index page (a
      -- quarter less time than a statement per report, measured).
      INSERT INTO entry_grams(gram, entry_id)
        SELECT DISTINCT g::bigint, r.id FROM unnest(grams, stored) AS r(pieces, id), unnest(string_to_array(r.pieces, ' ')) g
        WHERE r.id IS NOT NULL ORDER BY 1, 2;
      INSERT INTO entry_long_grams(gram_entry)
        SELECT b::bigint << 40 | r.id FROM unnest(long_grams, triples, stored) AS r(buckets, pieces, id),
          unnest(string_to_array(r.buckets, ' ') || string_to_array(r.pieces, ' ')) b
        WHERE r.id IS NOT NULL ORDER BY 1;
      -- Last, so that a writer's mark, made while this ran, makes it fail
      -- here rather than commit.
      IF token IS NOT NULL THEN
        INSERT INTO report_batches(token, outcomes) VALUES (token, outcomes);
      END IF;
      RETURN outcomes;
    END
    $f$;
)sql";

// While it lives, a stop asked for cancels the statement running on the
// connection (see StoreOptions::stop).
class CancelOnStop
{
public:
    CancelOnStop(Conn &c, const std::atomic<bool> *stop) : cancel_(stop ? PQgetCancel(c.raw()) : nullptr)
    {
        if (!cancel_)
            return;
        watch_ = std::thread([this, stop] {
            std::unique_lock lk(mu_);
            while (!done_) {
                if (stop->load()) {
                    char why[256];
                    PQcancel(cancel_, why, sizeof why);
                    return;
                }
                cv_.wait_for(lk, std::chrono::milliseconds(100));
            }
        });
    }
    ~CancelOnStop()
    {
        if (!cancel_)
            return;
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        watch_.join();
        PQfreeCancel(cancel_);
    }
    CancelOnStop(const CancelOnStop &) = delete;
    CancelOnStop &operator=(const CancelOnStop &) = delete;

private:
    PGcancel *cancel_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watch_;
};

// Index-only walks skip the table only for pages marked all-visible, which
// a new or rewritten table's are not until vacuumed. Autovacuum would get
// there too, later: a failure here is no reason not to start.
void vacuum_rebuilt(Conn &writer, const std::atomic<bool> *stop, const char *table)
{
    try {
        const CancelOnStop cancel(writer, stop);
        writer.exec(("VACUUM (ANALYZE) " + std::string(table)).c_str());
    } catch (const StoreError &e) {
        log::warning("store: cannot vacuum the rebuilt table " + std::string(table) + ": " + e.what());
    }
}

} // namespace

std::int64_t long_gram_key(std::uint32_t bucket, std::int64_t entry_id)
{
    return static_cast<std::int64_t>(bucket) << kLongGramIdBits | entry_id;
}

std::int64_t gram_code(std::u32string_view piece)
{
    return static_cast<std::int64_t>(piece[0]) << 32 | (piece.size() > 1 ? piece[1] + 1 : 0);
}

std::string gram_codes_text(std::string_view tokens)
{
    std::string out;
    std::u32string piece;
    for (std::size_t at = 0; at < tokens.size();) {
        const std::size_t end = std::min(tokens.find(' ', at), tokens.size());
        const std::string_view token = tokens.substr(at, end - at);
        at = end + 1;
        // "u<hex>" or "b<hex>x<hex>": the characters' codes after the
        // letter and after the 'x'.
        piece.clear();
        const char *p = token.data() + 1;
        const char *const last = token.data() + token.size();
        while (p < last) {
            std::uint32_t c = 0;
            const auto [next, ec] = std::from_chars(p, last, c, 16);
            if (ec != std::errc())
                break;
            piece.push_back(c);
            p = next == last ? last : next + 1;
        }
        if (piece.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += std::to_string(gram_code(piece));
    }
    return out;
}

namespace {

std::string buckets_text(const std::vector<std::uint32_t> &buckets)
{
    std::string out;
    for (const std::uint32_t b : buckets) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(b);
    }
    return out;
}

} // namespace

std::string long_gram_buckets_text(const std::string &haystack) { return buckets_text(long_gram_buckets(haystack)); }

static_assert(kTripleBucketsEnd > kLongGramBuckets, "the key leaves room for the buckets of three characters");

std::uint32_t triple_bucket(std::u32string_view triple)
{
    return kLongGramBuckets + static_cast<std::uint32_t>(gram_hash(triple) % (kTripleBucketsEnd - kLongGramBuckets));
}

bool indexed_triple(std::u32string_view piece)
{
    auto ascii_alnum = [](char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z'); };
    return piece.size() == 3 && piece.find(text::kFieldSeparator) == std::u32string_view::npos
        && !std::all_of(piece.begin(), piece.end(), ascii_alnum);
}

std::vector<std::uint32_t> triple_buckets(const std::string &haystack)
{
    const auto folded = text::decode_utf8(haystack);
    std::vector<std::uint32_t> out;
    if (!folded)
        return out;
    const std::u32string_view s(*folded);
    for (std::size_t at = 0; at + 3 <= s.size(); ++at) {
        const auto piece = s.substr(at, 3);
        if (indexed_triple(piece))
            out.push_back(triple_bucket(piece));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string triple_buckets_text(const std::string &haystack) { return buckets_text(triple_buckets(haystack)); }

void migrate(Conn &writer, const std::atomic<bool> *stop)
{
    if (writer.query("SELECT pg_is_in_recovery()", {})->str(0, 0) == "t")
        throw StoreError("postgresql: --database is a standby in recovery; give the primary there and the standby"
                         " as --read-database");
    writer.exec("BEGIN");
    try {
        // Instances starting together must not both run a migration.
        writer.query("SELECT pg_advisory_xact_lock($1)", {std::to_string(kMigrationLockKey)});
        // Made once: IF NOT EXISTS would have the server say on every start
        // that it exists.
        if (writer.query("SELECT to_regclass('parvellan_schema') IS NULL", {})->str(0, 0) == "t")
            writer.exec("CREATE TABLE parvellan_schema(version integer NOT NULL)");
        auto r = writer.query("SELECT version FROM parvellan_schema", {});
        int version = r->rows() ? static_cast<int>(r->i64(0, 0)) : 0;
        if (r->rows() == 0)
            writer.exec("INSERT INTO parvellan_schema VALUES (0)");
        if (version > kSchemaVersion)
            throw StoreError("database schema version " + std::to_string(version)
                             + " is newer than this program understands (" + std::to_string(kSchemaVersion) + ")");
        // All steps share the transaction: a failed step leaves the old schema.
        const bool filled = version <= kTriples && kTriples < kSchemaVersion;
        const bool converted = version <= kGramCodes && kGramCodes < kSchemaVersion;
        {
            const CancelOnStop cancel(writer, stop);
            for (; version < kSchemaVersion; ++version) {
                if (version == kGramCodes && writer.query("SELECT EXISTS (SELECT FROM entries)", {})->str(0, 0) == "t")
                    log::notice("store: rewriting the side table's pieces as numbers once; this reads every row");
                writer.exec(kMigrations[version]);
                if (version == kLongGrams)
                    fill_long_grams(writer);
                if (version == kTriples)
                    fill_triples(writer);
            }
        }
        writer.query("UPDATE parvellan_schema SET version = $1", {std::to_string(version)});
        writer.exec(kReportBatch);
        writer.exec("COMMIT");
        if (filled)
            vacuum_rebuilt(writer, stop, "entry_long_grams");
        if (converted)
            vacuum_rebuilt(writer, stop, "entry_grams");
    } catch (const StoreError &e) {
        writer.rollback();
        if (stop && stop->load())
            throw StoreInterrupted(std::string("store: the schema upgrade was stopped and rolled back; the next start "
                                               "redoes it (")
                                   + e.what() + ")");
        throw;
    } catch (...) {
        writer.rollback();
        throw;
    }
}

void await_standby_schema(const std::string &read_database)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool told = false;
    for (;;) {
        std::int64_t version = -1;
        std::string why;
        try {
            // The database itself may not have reached the standby yet.
            Conn standby(read_database, {});
            if (!told && standby.query("SELECT pg_is_in_recovery()", {})->str(0, 0) != "t")
                log::warning("store: the read database is not a standby in recovery; searches read it all the same");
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

} // namespace parvellan::pg
