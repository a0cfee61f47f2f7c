// How the SQLite store searches: the SQL functions its indexes and checks
// call, a reader connection's plans, and the choice of plan for a text.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/src/long_grams.h"
#include "service/src/rare_pieces.h"
#include "service/src/sqlite_db.h"

namespace parvellan::sqlite {

// search_haystack(name, ident, event), search_grams(...) and
// search_long_grams(...): what the indexes hold for those fields, for migrations and rebuilds in SQL.
void add_search_functions(sqlite3 *db);

// A reader's allowance of candidates to check for one request: a search
// whose rare trigrams come mostly together with common ones (an
// identifier's digits, say) would otherwise check half the register.
struct Checks
{
    std::int64_t left = 0;
    bool exhausted = false;
};

// One way of finding a search's entries, newest first. page: ?1 match
// text, ?2 limit, ?3 offset, ?4 only ids below this; newer: how many
// entries above id ?2 match ?1. A plan that verifies checks each candidate
// for ?5, the folded search text; a floored one's page only ids from ?6
// up. Unused parameters are left unbound.
struct Plan
{
    Stmt page, newer;
    bool verifies = false, floored = false;
};

// A reader connection and the statements it runs.
struct Reader
{
    Checks checks; // first, as the connection's function points to it
    explicit Reader(DbHandle handle);
    DbHandle conn; // first, so it closes after the statements are finalised
    sqlite3 *db;
    Plan everything, by_gram, by_trigram, by_rare_trigrams, by_long_grams;
    // The newest matches of one trigram, or of one long gram's bucket, for
    // how rare it is (RarePieces).
    Stmt newest, newest_long;
    // The id of one trigram's ?2-th newest match, at most (rowid order).
    Stmt nth_newest;
    Stmt begin, commit;
    Stmt high_water;
    Stmt epoch;
    Stmt data_version;
    std::int64_t seen_version = -1;
    std::chrono::steady_clock::time_point deadline;
};

// A plan and what it is given. A search with a floor walks only the
// entries from that id up: when they do not fill the page, the answer is
// not known. A bounded one needs no allowance of candidates, as its floor
// bounds them.
struct Search
{
    Plan &plan;
    std::string match, needle;
    std::int64_t floor = 0;
    bool bounded = false;
    void bind(Stmt &st) const
    {
        if (!match.empty())
            st.bind(1, match);
        if (plan.verifies)
            st.bind(5, needle);
    }
};

// Chooses a search's plan on a reader; shared by all readers, as it
// remembers how rare each trigram is.
class Planner
{
public:
    // seeks: the page is read from a remembered page end, a few rows
    // deep, rather than walked from the newest entry.
    Search plan_for(Reader &r, const std::u32string &folded, bool seeks = false);
    // What answers when the rare trigrams give too many candidates. Up to
    // kBoundedFrom characters, the phrase of all the text's trigrams. Past
    // that, a phrase of trigrams that all come together in many entries can
    // walk them all, hundreds of milliseconds for a long text of common
    // words (and FTS5 checks no bound while it looks for the next match of a
    // phrase): instead, the entries holding all of the text's
    // kBoundedLookedUp rarest trigrams, each checked for the whole text, at
    // most kBoundedChecks of them and among no more of the newest entries
    // than hold kBoundedRows of the rarest one's matches. Past either bound
    // the answer is not known (TIMEOUT); an identifier's digits, whose rare
    // trigrams seldom come together, stay well within both.
    Search phrase(Reader &r, const std::u32string &folded);
    static constexpr std::int64_t kBoundedChecks = 300;
    // The text's rare trigrams gave more candidates than their allowance:
    // it goes to the phrase for a while.
    void prefer_phrase(const std::u32string &folded) { rare_.prefer_plain(folded); }

private:
    // Up to four characters, the phrase of all the text's trigrams is cheap;
    // past that, each further common trigram makes it walk one more long
    // list, and only the rarest ones are looked up.
    static constexpr std::size_t kRarePlanFrom = 5;
    static constexpr std::size_t kRareLookedUp = 2;
    // Rare trigrams further apart are looked up each on its own: the
    // phrase between them would walk the lists of the trigrams in between.
    static constexpr std::size_t kMostSpan = 8;
    // Ids per match (RarePieces) below which a trigram is held by most
    // entries, and from which it is rare enough to lengthen a phrase with.
    static constexpr double kCommonBelow = 2.0;
    static constexpr double kRareFrom = 32.0;
    static constexpr std::size_t kBoundedFrom = 10;
    static constexpr std::size_t kBoundedLookedUp = 4;
    static constexpr std::int64_t kBoundedRows = 20'000;

    std::vector<std::u32string> rarest(Reader &r, const std::u32string &folded, std::size_t how_many);

    static RarePieces::Sample sample(Stmt &newest, const std::string &match, std::int64_t newest_id);

    // The entries holding the text's rarest long grams, each checked for the
    // whole text; nothing when no long gram of the text is rare: then its
    // trigrams are the better plan (many matches, or a text too short or
    // too even to have long grams). Unless the search seeks: finding where
    // to start in the lists of a phrase's trigrams, each with the positions
    // of every match, costs more than the few checks a common gram adds.
    std::optional<Search> by_long_grams(Reader &r, const std::u32string &folded, bool seeks);
    static constexpr std::size_t kLongLookedUp = 3;

    RarePieces rare_;

    // How many entries hold all of the long grams taken so far (up to
    // RarePieces::kSampled; more are not counted): once they are few, a
    // further gram only costs. Grams seen together for the first time are
    // taken to be held by many.
    std::int64_t holding_all(Reader &r, const std::vector<LongGram> &taken);
    static constexpr std::int64_t kNotAsked = -1;
    // Candidates whose checks cost less than one more gram looked up, even
    // one of short lists (a check is a row read and a comparison, a lookup a
    // seek in every index segment).
    static constexpr std::int64_t kChecksPerLookup = 8;

    // Figures that cost a walk of the index to find, each kept for
    // RarePieces::kFresh; past kMost of them all are forgotten.
    class Remembered
    {
    public:
        std::optional<std::int64_t> known(const std::u32string &key);
        void learn(const std::u32string &key, std::int64_t value);

    private:
        static constexpr std::size_t kMost = 65'536;
        struct Figure
        {
            std::int64_t value;
            std::chrono::steady_clock::time_point at;
        };
        std::mutex mu_;
        std::unordered_map<std::u32string, Figure> figures_;
    };
    // The floor of a bounded search, by its rarest trigram: finding it walks
    // kBoundedRows of that trigram's matches, which cost as much as the
    // search itself. Reports only add ids above every floor, and a deleted
    // entry's index rows stay, so a floor measured earlier lies at or below
    // today's: it bounds the walk a little less tightly, never wrongly.
    Remembered floors_;
    // holding_all(), by the grams' texts. Reports only add holders: a count
    // taken earlier costs a few more checks at worst, never an answer.
    Remembered together_;
};

} // namespace parvellan::sqlite
