// How the PostgreSQL store searches one connection.
// Searches of three characters and more use a pg_trgm GIN index on the
// folded text; shorter ones use a side table of single characters and
// character pairs, read backwards in id order so the newest come first.
// Longer searches first walk the newest entries holding their rarest
// long grams, or for three characters their piece (pg_schema.h), in an
// index of buckets of them; then those holding their rarest
// character pair in that table, checking the whole text on a bounded
// number of them, and fall back to the trigram index past that.
#include "service/src/pg_search.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "service/src/candidate_allowance.h"
#include "service/src/long_grams.h"
#include "service/src/pg_schema.h"
#include "service/src/text.h"

namespace parvellan::pg {
namespace {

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
// The planner merges the two lists, reading the second one from its
// newest holder down to the walk's oldest: cheap where the pairs are about
// as common, but where the second is far more common among the newest
// entries (a burst of similar reports holding it) it reads all of those.
// There each walked entry is looked up in the second list instead
// (PROBED: OFFSET keeps the lookup a subplan), at several times the cost
// of an entry merged.
#define HOLDING_PAIRS(first, below, most, second, how)                                                         \
    "SELECT a.entry_id FROM (SELECT entry_id FROM entry_grams WHERE gram = " first " AND entry_id < " below    \
    " ORDER BY entry_id DESC LIMIT " most ") a WHERE EXISTS (SELECT FROM entry_grams b WHERE b.gram = " second \
    " AND b.entry_id = a.entry_id AND b.entry_id < " below how ") ORDER BY a.entry_id DESC"
#define MERGED ""
#define PROBED " OFFSET 0"
#define PAIRS_PAGE(how)                                                                                          \
    "SELECT " ENTRY_COLUMNS " FROM (" HOLDING_PAIRS(                                                             \
        "$5", "$4", "$6", "$7", how) " LIMIT $8) g"                                                              \
                                     " JOIN entries e ON e.id = g.entry_id WHERE e.haystack LIKE $1 ESCAPE '\\'" \
                                     " AND e.status = 0 ORDER BY e.id DESC LIMIT $2 OFFSET $3"
const Prepared kPairsPage{"pairs_page", PAIRS_PAGE(MERGED)};
const Prepared kPairsProbedPage{"pairs_probed_page", PAIRS_PAGE(PROBED)};
// How many times as many of the newest entries one holder of the first
// pair takes as one of the second from which the walk looks each entry up
// rather than merging (measured: a lookup reads four index pages against
// a fraction of one for an entry merged, about eight times the time).
constexpr double kProbedFrom = 8.0;
// How far the first pair's walk went, and how many entries held both.
// The second count walks both lists again: it is made
// (else NULL) only where it can decide, a walk that held at least $5
// entries and was not cut short; a shorter one cannot have held $5.
#define WALKED(walk, held, most, tested)                                                                            \
    "SELECT w.n, CASE WHEN w.n >= " tested " AND w.n < " most " THEN (SELECT count(*) FROM (" held " LIMIT " tested \
    ") g) END FROM (SELECT count(*) AS n FROM (" walk ") a OFFSET 0) w"
#define PAIRS_WALKED(how)                                                                                 \
    WALKED("SELECT 1 FROM entry_grams WHERE gram = $1 AND entry_id < $2 ORDER BY entry_id DESC LIMIT $3", \
           HOLDING_PAIRS("$1", "$2", "$3", "$4", how), "$3", "$5")
const Prepared kPairsWalked{"pairs_walked", PAIRS_WALKED(MERGED)};
const Prepared kPairsProbedWalked{"pairs_probed_walked", PAIRS_WALKED(PROBED)};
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
    " FROM unnest(string_to_array($1, ' ')::bigint[]) WITH ORDINALITY AS q(gram, at)"
    " LEFT JOIN LATERAL (SELECT entry_id FROM entry_grams WHERE gram = q.gram ORDER BY entry_id DESC"
    " LIMIT 64) s ON true GROUP BY q.at ORDER BY q.at"};
// The index of long grams (pg_schema.h): a bucket's keys lie from its
// base ($b << 40) up, one for each entry holding one of its grams, the
// entry's id added. How rare each bucket of the array $1 is: its newest
// $2 (kLongSampled) holders, counted, and the oldest of them; and the
// newest id. Many more than for pairs: the walk below reads every holder
// newer than the matches, and identifiers' pieces are held by a few
// hundred old entries and scattered newer ones, which a short sample takes
// for rarer than pieces held by fewer entries in all.
#define LONG_GRAM_ID_MASK "1099511627775"
static_assert(kLongGramIdBits == 40, "the statements of long grams shift by 40");
constexpr std::int64_t kLongSampled = 1024;
const Prepared kSampleLong{
    "sample_long",
    "SELECT q.at, count(s.k), coalesce(min(s.k & " LONG_GRAM_ID_MASK "), 0), (SELECT coalesce(max(id), 0) FROM entries)"
    " FROM unnest($1::bigint[]) WITH ORDINALITY AS q(b, at)"
    " LEFT JOIN LATERAL (SELECT gram_entry AS k FROM entry_long_grams WHERE gram_entry > q.b << 40"
    " AND gram_entry < (q.b + 1) << 40 ORDER BY gram_entry DESC LIMIT $2) s ON true GROUP BY q.at ORDER BY q.at"};
// The newest entries below id $4 holding the bucket of base $5, at most $6
// of them, of which those holding the bucket of base $7 too, at most $8
// of them, are tested for the text ($1) until the page is full: in the
// order of the key, which the planner sees is the walk's, rather than of
// the id, which would sort every candidate. The test is strpos: LIKE would
// offer the planner the trigram index, which a generic plan took.
#define HOLDING_LONG(first, below, most, second)                                                                     \
    "SELECT a.k, a.k - " first " AS id FROM (SELECT gram_entry AS k FROM entry_long_grams WHERE gram_entry > " first \
    " AND gram_entry < " first " + " below " ORDER BY gram_entry DESC LIMIT " most ") a"                             \
    " WHERE EXISTS (SELECT FROM entry_long_grams b WHERE b.gram_entry = a.k - " first " + " second ")"               \
    " ORDER BY a.k DESC"
const Prepared kLongPage{
    "long_page",
    "SELECT e.* FROM (" HOLDING_LONG(
        "$5", "$4", "$6",
        "$7") " LIMIT $8) g CROSS JOIN LATERAL (SELECT " ENTRY_COLUMNS
              " FROM entries e WHERE e.id = g.id AND e.status = 0 AND strpos(e.haystack, $1) > 0 LIMIT 1) e"
              " ORDER BY g.k DESC LIMIT $2 OFFSET $3"};
// How far that walk went, and how many entries held both.
const Prepared kLongWalked{"long_walked",
                           WALKED("SELECT FROM entry_long_grams WHERE gram_entry > $1 AND gram_entry < $1 + $2"
                                  " ORDER BY gram_entry DESC LIMIT $3",
                                  HOLDING_LONG("$1", "$2", "$3", "$4"), "$3", "$5")};
// The same walk of one bucket, where every holder is tested: at most $6
// of them; and how far it went.
#define HOLDING_ONE_LONG(first, below, most)                                                               \
    "SELECT gram_entry AS k, gram_entry - " first " AS id FROM entry_long_grams WHERE gram_entry > " first \
    " AND gram_entry < " first " + " below " ORDER BY gram_entry DESC LIMIT " most
const Prepared kLongOnePage{
    "long_one_page",
    "SELECT e.* FROM (" HOLDING_ONE_LONG("$5", "$4", "$6") ") g CROSS JOIN LATERAL (SELECT " ENTRY_COLUMNS
                                                           " FROM entries e WHERE e.id = g.id AND e.status = 0"
                                                           " AND strpos(e.haystack, $1) > 0 LIMIT 1) e"
                                                           " ORDER BY g.k DESC LIMIT $2 OFFSET $3"};
const Prepared kLongOneWalked{"long_one_walked", "SELECT count(*) FROM (" HOLDING_ONE_LONG("$1", "$2", "$3") ") a"};
// How many more holders of the rarest long gram than entries tested that
// walk reads, as for pairs.
constexpr std::int64_t kLongWalkFactor = 4;
// Ids per match (RarePieces) from which a long gram is rare enough to walk,
// as in the other store.
constexpr double kLongRareFrom = 32.0;
// Two: one walked, one looked up for each entry walked; a third lookup
// costs about what testing the candidate it saves does.
constexpr std::size_t kLongLookedUp = 2;

// What a deep page is counted against: the moderation epoch, the newest
// id, and whether that id is settled. Reports of several instances commit
// in any order, so an id below the newest may still be on its way; no
// transaction in progress means none is (a report batch takes its
// transaction id before it draws entry ids). A snapshot lists only those
// in progress below its xmax, one past the newest that ended: one that took
// its id after that is in progress unlisted, so no id may have been given
// out since (age 0: the next id is still xmax; read after the snapshot,
// which errs on the safe side). Listed ones of sessions on other databases
// of the server do not count; one that ended meanwhile does, which errs on
// the safe side too.
#define SNAPSHOT_COLUMNS                                                                          \
    "(SELECT n FROM moderation_epoch), (SELECT coalesce(max(id), 0) FROM entries),"               \
    " age(xid(pg_snapshot_xmax(pg_current_snapshot()))) = 0"                                      \
    " AND NOT EXISTS (SELECT FROM pg_snapshot_xip(pg_current_snapshot()) x WHERE xid(x) NOT IN (" \
    "SELECT backend_xid FROM pg_stat_get_activity(NULL) WHERE backend_xid IS NOT NULL"            \
    " AND datid IS DISTINCT FROM (SELECT datid FROM pg_stat_get_activity(pg_backend_pid()))))"
const Prepared kSnapshot{"snapshot", "SELECT " SNAPSHOT_COLUMNS};
// The transaction a deep page is counted and read in.
const char *const kBeginReadOnly = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
// A deep page of the empty search or of one side-table token, with those
// three in front, in one statement and so in one snapshot (a row without
// an entry when the page is empty): the page is sent where the anchor it
// would use points, and holds if the snapshot shows nothing new since.
const Prepared kDeepPageAll{"deep_page_all",
                            "SELECT " SNAPSHOT_COLUMNS ", " ENTRY_COLUMNS " FROM (SELECT 1) one LEFT JOIN LATERAL ("
                            "SELECT * FROM entries e WHERE e.status = 0 AND e.id < $3"
                            " ORDER BY e.id DESC LIMIT $1 OFFSET $2) e ON true ORDER BY e.id DESC"};
const Prepared kDeepPageGram{"deep_page_gram",
                             "SELECT " SNAPSHOT_COLUMNS ", " ENTRY_COLUMNS " FROM (SELECT 1) one LEFT JOIN LATERAL ("
                             "SELECT e.* FROM entry_grams g JOIN entries e ON e.id = g.entry_id"
                             " WHERE g.gram = $1 AND g.entry_id < $4 AND e.status = 0"
                             " ORDER BY g.entry_id DESC LIMIT $2 OFFSET $3) e ON true ORDER BY e.id DESC"};
static_assert(RarePieces::kSampled == 64, "kSamplePairs samples as many holders");

// Past both walks the text is rare: the trigram index answers, in an
// unnamed statement planned for the text. A text with a word of three
// characters or more orders by an expression, which leaves the planner the
// trigram index or nothing: walking every entry newest first until a page
// matches is what made a rare identifier cost a whole scan. Any other text
// has no trigram the index can narrow by (has_long_word); there the
// newest-first walk is the only plan that can stop early, and the
// statement timeout bounds it.
const char *const kLikePageIndexed = "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                                     " AND e.id < $4 AND e.status = 0 ORDER BY e.id + 0 DESC LIMIT $2 OFFSET $3";
const char *const kLikePageWalk = "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                                  " AND e.id < $4 AND e.status = 0 ORDER BY e.id DESC LIMIT $2 OFFSET $3";
const char *const kLikeNewer = "SELECT count(*) FROM entries e WHERE e.haystack LIKE $1 ESCAPE '\\'"
                               " AND e.id > $2 AND e.status = 0";

// Most pairs of one search measured: a long text costs what a short one does.
constexpr std::size_t kMostPairsMeasured = 64;

// Whether pg_trgm counts the character as part of a word (letters,
// digits); outside ASCII, everything but the common punctuation blocks.
bool is_word_char(char32_t c)
{
    return c < 0x80 ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                    : !(c < 0xC0 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F)
                        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF0F));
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

// What the sampling statements found of each piece, by its place in the
// list asked for (from 1), each piece looked for up to `asked` times.
std::vector<RarePieces::Sample> read_samples(const Result &r, std::size_t pieces, std::int64_t asked)
{
    std::vector<RarePieces::Sample> out(pieces);
    for (int i = 0; i < r.rows(); ++i) {
        auto &s = out.at(static_cast<std::size_t>(r.i64(i, 0) - 1));
        s.found = r.i64(i, 1);
        s.deepest_id = r.i64(i, 2);
        s.newest_id = r.i64(i, 3);
        s.asked = asked;
    }
    return out;
}

// Whether a walk that gave a short page met every match below the page's
// start (WALKED): it ran out before `walk` entries, fewer than `tested` of
// them tested.
bool walked_all(const Result &r, std::int64_t walk, std::int64_t tested)
{
    return r.i64(0, 0) < walk && (r.null(0, 1) || r.i64(0, 1) < tested);
}

// A search past its time: the statements left are not sent.
struct TimedOut
{};

// The base of a text of three characters' bucket, where the index keeps
// its piece (indexed_triple).
std::vector<std::string> triple_bases(const std::u32string &folded)
{
    if (!indexed_triple(folded))
        return {};
    return {std::to_string(long_gram_key(triple_bucket(folded), 0))};
}

// The LIKE statements are planned for their text; the session plans
// every other statement once. Each is sent between the two settings, all
// in one round trip: one that fails rolls back the transaction it is in
// (the pipeline's own, if no other), the setting before it with it.
const char *const kCustomPlans = "SET plan_cache_mode = force_custom_plan";
const char *const kGenericPlans = "SET plan_cache_mode = force_generic_plan";

// The results of `statements`, sent in one round trip.
std::vector<std::unique_ptr<Result>> run_planned(Conn &c, const std::vector<Statement> &statements, std::string &state)
{
    std::vector<Statement> all;
    std::vector<std::size_t> theirs;
    for (const auto &s : statements) {
        if (!s.prepared)
            all.push_back({nullptr, kCustomPlans, {}});
        theirs.push_back(all.size());
        all.push_back(s);
        if (!s.prepared)
            all.push_back({nullptr, kGenericPlans, {}});
    }
    auto got = c.run_all(all, &state);
    std::vector<std::unique_ptr<Result>> out;
    for (std::size_t at : theirs)
        out.push_back(std::move(got[at]));
    return out;
}

// A deep page read in one round trip whose snapshot no longer shows its
// page end, or whose first walk did not answer: it is read again.
struct ReadAgain
{};

} // namespace

// The entry columns from column `at` on.
std::vector<Entry> read_entries(const Result &r, int at)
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

std::vector<Prepared> search_statements()
{
    return {kPageAll,     kNewerAll,   kPageGram,     kNewerGram,     kPairPage,   kPairWalked,      kPairsPage,
            kPairsWalked, kNewestPage, kNewestWalked, kSamplePairs,   kSampleLong, kPairsProbedPage, kPairsProbedWalked,
            kLongPage,    kLongWalked, kLongOnePage,  kLongOneWalked, kSnapshot,   kDeepPageAll,     kDeepPageGram};
}

ListResult Searcher::search_on(Conn &c, const Query &q, std::chrono::steady_clock::time_point deadline)
{
    const PageAnchors::FirstReader first(anchors_, q, deadline);
    for (int attempt = 0;; ++attempt) {
        std::string state;
        try {
            c.ensure();
            return search(c, q, deadline, state);
        } catch (const TimedOut &) {
            return {true, {}};
        } catch (const StoreError &) {
            if (state == kQueryCanceled)
                return {true, {}};
            if (attempt > 0 || !c.broken() || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
    }
}

ListResult Searcher::search(Conn &c, const Query &q, std::chrono::steady_clock::time_point deadline, std::string &state)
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
    const bool plain = q.folded.empty();
    const bool gram = !plain && q.folded.size() < 3;
    const std::string match = plain ? ""
        : gram                      ? std::to_string(gram_code(q.folded))
                                    : like_pattern(text::encode_utf8(q.folded));
    // A text page's statements, each walk's as they come.
    auto send = [&](const std::vector<Statement> &statements) {
        if (statements.size() > 1 || !statements.front().prepared) {
            in_time();
            return run_planned(c, statements, state);
        }
        std::vector<std::unique_ptr<Result>> out;
        out.push_back(run(*statements.front().prepared, statements.front().params));
        return out;
    };
    // A page of one statement that ends a transaction is sent with its
    // COMMIT, in one round trip.
    auto read_page = [&](const PageAnchors::Seek &at, bool commit) {
        const std::string limit = std::to_string(q.page_size), skip = std::to_string(at.skip),
                          below = std::to_string(at.below);
        if (!plain && !gram)
            return read_text_page(c, q, at, match, state, in_time, send);
        std::vector<std::string> params = {limit, skip, below};
        if (gram)
            params.insert(params.begin(), match);
        const Prepared &s = plain ? kPageAll : kPageGram;
        in_time();
        return read_entries(*(commit ? c.run_then_commit(s, params, &state) : c.run(s, params, &state)));
    };
    if (q.page < PageAnchors::kFromPage)
        return {false, read_page({INT64_MAX, (q.page - 1) * q.page_size}, false)};
    if (plain || gram) {
        // One round trip while no report or moderation came since the
        // anchor; else the snapshot comes first and the page after it.
        const auto guess = anchors_.guess(q);
        std::vector<std::string> params
            = {std::to_string(q.page_size), std::to_string(guess.at.skip), std::to_string(guess.at.below)};
        if (gram)
            params.insert(params.begin(), match);
        auto r = run(plain ? kDeepPageAll : kDeepPageGram, params);
        const std::int64_t epoch = r->i64(0, 0), high_water = r->i64(0, 1);
        if (guess.holds(epoch, high_water)) {
            ListResult out{false, r->null(0, 3) ? std::vector<Entry>{} : read_entries(*r, 3)};
            if (r->str(0, 2) == "t")
                anchors_.learn(q, epoch, high_water, out.entries);
            return out;
        }
    } else if (auto out = read_text_page_at_guess(c, q, match, state, in_time)) {
        return std::move(*out);
    }
    // One snapshot for the counts and the page.
    in_time();
    // The transaction begins in the same round trip as its first statement.
    static const std::string kBeginSnapshot = std::string(kBeginReadOnly) + "; EXECUTE " + kSnapshot.name;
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
            return send({{nullptr, kLikeNewer, {match, a}}})[0]->i64(0, 0);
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

// Whether the text has a run of three word characters, whose trigrams
// pg_trgm can look up whole. Shorter words give it only trigrams of a word's
// start or end ("e s": any word ending in "e", any word starting with "s"),
// which most entries hold: the index would sort nearly the whole register,
// over a second at a million entries, where the newest-first walk stops at
// the first page of matches. A burst of new entries holding the text's pairs
// but not the text is what sends such a text this far.
bool has_long_word(const std::u32string &s)
{
    std::size_t run = 0;
    for (char32_t c : s) {
        run = is_word_char(c) ? run + 1 : 0;
        if (run == 3)
            return true;
    }
    return false;
}

// A page of a text of three characters or more. Every match holds its
// pairs, and every match is an entry, so the walks meet the matches in
// order: a full page, or a walk that ran out, is the answer. Past both
// walks the trigram index answers.
template<class InTime, class Send>
std::vector<Entry> Searcher::read_text_page(Conn &c, const Query &q, const PageAnchors::Seek &at,
                                            const std::string &match, std::string &state, const InTime &in_time,
                                            const Send &send)
{
    const std::string limit = std::to_string(q.page_size), skip = std::to_string(at.skip),
                      below = std::to_string(at.below);
    const std::int64_t allowance = candidate_allowance(at.skip + q.page_size);
    auto full = [&](const std::vector<Entry> &rows) { return static_cast<std::int64_t>(rows.size()) == q.page_size; };
    // A walk that missed at one depth says nothing of shallower pages:
    // it is noted for pages about as deep only.
    const std::u32string missed = walk_key(q.folded, at.skip + q.page_size);
    // A walk's page, and where it comes out short, how far the walk went
    // (ran_out says whether it met every match). Where this walk of the text
    // came out short lately, both are sent in one round trip: a rare text
    // (an identifier, a digit run, a text nobody wrote) costs one round trip
    // rather than two, and a full page wastes only the count's statement.
    auto walk_page = [&](char32_t walk_kind, const Prepared &page, const std::vector<std::string> &page_params,
                         const Prepared &walked, const std::vector<std::string> &walked_params,
                         const auto &ran_out) -> std::optional<std::vector<Entry>> {
        std::u32string came_short = missed;
        came_short += walk_kind;
        auto got = short_.plain_preferred(came_short)
            ? send({{&page, nullptr, page_params}, {&walked, nullptr, walked_params}})
            : send({{&page, nullptr, page_params}});
        auto rows = read_entries(*got[0]);
        if (full(rows))
            return rows;
        if (got.size() < 2)
            got.push_back(std::move(send({{&walked, nullptr, walked_params}})[0]));
        if (!ran_out(*got[1]))
            return std::nullopt;
        short_.prefer_plain(came_short);
        return rows;
    };
    // The entries holding the text's rarest long grams first: where one is
    // rare, they are few, and every match is among them. A text of three
    // characters has none; its piece may have a bucket of its own instead,
    // whose holders nearly all hold the text, however common it is.
    const std::vector<std::string> bases
        = q.folded.size() == 3 ? triple_bases(q.folded) : rarest_long_bases(c, q.folded, state, in_time);
    if (!bases.empty() && !rare_long_.plain_preferred(missed)) {
        const std::int64_t walk = allowance * kLongWalkFactor;
        const std::string most = std::to_string(walk), tested = std::to_string(allowance);
        // Ids stay below 2^40 (the batch function sees to it).
        const std::string under = std::to_string(std::min<std::int64_t>(at.below, std::int64_t{1} << kLongGramIdBits));
        const std::string needle = text::encode_utf8(q.folded);
        auto rows = bases.size() == 1
            ? walk_page(U'l', kLongOnePage, {needle, limit, skip, under, bases[0], tested}, kLongOneWalked,
                        {bases[0], under, tested}, [&](const Result &r) { return r.i64(0, 0) < allowance; })
            : walk_page(U'l', kLongPage, {needle, limit, skip, under, bases[0], most, bases[1], tested}, kLongWalked,
                        {bases[0], under, most, bases[1], tested},
                        [&](const Result &r) { return walked_all(r, walk, allowance); });
        if (rows)
            return *rows;
        rare_long_.prefer_plain(missed);
    }
    const std::vector<std::u32string> rarest = rarest_pairs(c, q.folded, state, in_time);
    std::vector<std::string> pairs;
    for (const auto &p : rarest)
        pairs.push_back(std::to_string(gram_code(p)));
    if (pairs.size() > 1 && !rare_.plain_preferred(missed)) {
        const std::int64_t walk = allowance * kPairsWalkFactor;
        const std::string most = std::to_string(walk), tested = std::to_string(allowance);
        const bool probed = rare_.last_ids_per_match(rarest[0]) >= kProbedFrom * rare_.last_ids_per_match(rarest[1]);
        if (auto rows = walk_page(U'p', probed ? kPairsProbedPage : kPairsPage,
                                  {match, limit, skip, below, pairs[0], most, pairs[1], tested},
                                  probed ? kPairsProbedWalked : kPairsWalked, {pairs[0], below, most, pairs[1], tested},
                                  [&](const Result &r) { return walked_all(r, walk, allowance); }))
            return *rows;
        rare_.prefer_plain(missed);
    } else if (pairs.size() == 1 && !rare_.plain_preferred(missed)) {
        const std::string most = std::to_string(allowance);
        if (auto rows = walk_page(U'1', kPairPage, {match, limit, skip, below, pairs[0], most}, kPairWalked,
                                  {pairs[0], below, most}, [&](const Result &r) { return r.i64(0, 0) < allowance; }))
            return *rows;
        rare_.prefer_plain(missed);
    }
    // A text the walk did not find often enough goes to the trigram
    // index directly for a while.
    if (!rare_text_.plain_preferred(missed)) {
        const std::int64_t walk = allowance * kNewestWalkFactor;
        const std::string most = std::to_string(walk);
        if (auto rows = walk_page(U'n', kNewestPage, {match, limit, skip, below, most}, kNewestWalked, {below, most},
                                  [&](const Result &r) { return r.i64(0, 0) < walk; }))
            return *rows;
        rare_text_.prefer_plain(missed);
    }
    return read_entries(
        *send({{nullptr, has_long_word(q.folded) ? kLikePageIndexed : kLikePageWalk, {match, limit, skip, below}}})[0]);
}

// A deep page of a text in one round trip: BEGIN, the snapshot, the
// statements of read_text_page's first walk sent where the anchor it would
// use points, and COMMIT. The page holds if the snapshot shows nothing new
// since the anchor was taken and that walk answered (a full page, or a walk
// that met every match); else nothing, and the caller reads the page in a
// transaction of its own. How rare the text's pieces are is asked before,
// where it is not known, as in any search.
template<class InTime>
std::optional<ListResult> Searcher::read_text_page_at_guess(Conn &c, const Query &q, const std::string &match,
                                                            std::string &state, const InTime &in_time)
{
    const auto guess = anchors_.guess(q);
    std::int64_t epoch = 0, high_water = 0;
    bool settled = false, sent = false;
    auto send = [&](const std::vector<Statement> &statements) {
        if (sent)
            throw ReadAgain{};
        sent = true;
        std::vector<Statement> all = {{nullptr, kBeginReadOnly, {}}, {&kSnapshot, nullptr, {}}};
        all.insert(all.end(), statements.begin(), statements.end());
        all.push_back({nullptr, "COMMIT", {}});
        in_time();
        std::vector<std::unique_ptr<Result>> got;
        try {
            got = run_planned(c, all, state);
        } catch (...) {
            // A statement that failed leaves the transaction open, aborted.
            if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE)
                c.rollback();
            throw;
        }
        epoch = got[1]->i64(0, 0);
        high_water = got[1]->i64(0, 1);
        settled = got[1]->str(0, 2) == "t";
        if (!guess.holds(epoch, high_water))
            throw ReadAgain{};
        got.pop_back();
        got.erase(got.begin(), got.begin() + 2);
        return got;
    };
    try {
        ListResult out{false, read_text_page(c, q, guess.at, match, state, in_time, send)};
        if (settled)
            anchors_.learn(q, epoch, high_water, out.entries);
        return out;
    } catch (const ReadAgain &) {
        return std::nullopt;
    }
}

// The search's two rarest character pairs
// (one where the text has one distinct pair), for searches the trigram
// index answers. A text with the field separator in it can match across
// fields, which no pair in the side table does.
template<class InTime>
std::vector<std::u32string> Searcher::rarest_pairs(Conn &c, const std::u32string &folded, std::string &state,
                                                   const InTime &in_time)
{
    if (folded.size() < 3 || folded.find(text::kFieldSeparator) != std::u32string::npos)
        return {};
    // Every pair not measured lately, measured in one round trip.
    return rare_.rarest(
        folded, 2, 2,
        [&](const std::vector<std::u32string> &pieces) {
            std::string tokens;
            for (const auto &p : pieces) {
                if (!tokens.empty())
                    tokens += ' ';
                tokens += std::to_string(gram_code(p));
            }
            in_time();
            return read_samples(*c.run(kSamplePairs, {tokens}, &state), pieces.size(), RarePieces::kSampled);
        },
        kMostPairsMeasured);
}

// The bases (pg_schema.h) of the buckets of the text's rarest long grams
// (long_grams.h), up to kLongLookedUp of them; none when no long gram of the
// text is rare, which the other plans answer better.
template<class InTime>
std::vector<std::string> Searcher::rarest_long_bases(Conn &c, const std::u32string &folded, std::string &state,
                                                     const InTime &in_time)
{
    const auto grams = long_grams(folded);
    if (grams.empty())
        return {};
    std::vector<std::u32string> texts;
    for (const auto &g : grams)
        texts.push_back(g.text);
    const auto ranked = rare_long_.rarest_of(
        texts, texts.size(),
        [&](const std::vector<std::u32string> &pieces) {
            std::string buckets = "{";
            for (const auto &p : pieces) {
                if (buckets.size() > 1)
                    buckets += ',';
                buckets += std::to_string(long_gram_bucket(p));
            }
            buckets += '}';
            in_time();
            return read_samples(*c.run(kSampleLong, {buckets, std::to_string(kLongSampled)}, &state), pieces.size(),
                                kLongSampled);
        },
        RarePieces::kMostMeasured);
    std::vector<std::string> out;
    for (const auto &g : rarest_long_grams(grams, ranked, kLongLookedUp, [&](const std::u32string &t) {
             return rare_long_.last_ids_per_match(t) >= kLongRareFrom;
         }))
        out.push_back(std::to_string(long_gram_key(long_gram_bucket(g.text), 0)));
    return out;
}

} // namespace parvellan::pg
