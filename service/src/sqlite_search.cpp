#include "service/src/sqlite_search.h"

#include <algorithm>
#include <optional>

#include "service/src/long_grams.h"
#include "service/src/sqlite_schema.h"
#include "service/src/text.h"

namespace parvellan::sqlite {
namespace {

#define FROM_GRAMS " FROM entry_grams g JOIN entries e ON e.id = -g.rowid WHERE entry_grams MATCH ?1"
#define FROM_TRIGRAMS " FROM entry_trigrams g JOIN entries e ON e.id = -g.rowid WHERE entry_trigrams MATCH ?1"
#define FROM_LONG_GRAMS " FROM entry_long_grams g JOIN entries e ON e.id = -g.rowid WHERE entry_long_grams MATCH ?1"
#define CONTAINS_SEARCH " AND haystack_contains(e.name, e.ident, e.event, ?5)"

// haystack_contains(name, ident, event, folded): whether the search text
// occurs in what the trigram index holds for the fields, which is exactly
// what its phrase of all the text's trigrams matches.
std::string_view text_view(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}
std::string text_arg(sqlite3_value *v) { return std::string(text_view(v)); }

enum class Keys { haystack, grams, long_grams };

void search_key_function(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    try {
        const std::string name = text_arg(argv[0]), ident = text_arg(argv[1]), event = text_arg(argv[2]);
        std::string out;
        switch (*static_cast<const Keys *>(sqlite3_user_data(ctx))) {
        case Keys::haystack: out = search_haystack(name, ident, event); break;
        case Keys::grams: out = search_grams(name, ident, event); break;
        case Keys::long_grams: out = long_gram_tokens(search_haystack(name, ident, event)); break;
        }
        sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void contains_function(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto *checks = static_cast<Checks *>(sqlite3_user_data(ctx));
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
            if (!found)
                throw StoreError("stored text is not UTF-8");
            if (*found) {
                sqlite3_result_int(ctx, 1);
                return;
            }
        }
        sqlite3_result_int(ctx, 0);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void add_contains_function(sqlite3 *db, Checks *checks)
{
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY; // not deterministic: it counts
    if (sqlite3_create_function(db, "haystack_contains", 4, flags, checks, contains_function, nullptr, nullptr)
        != SQLITE_OK)
        throw Error(sqlite3_extended_errcode(db), std::string("add a function: ") + sqlite3_errmsg(db));
}

// The query as one FTS5 phrase, so no character has a meaning of its own.
std::string fts_phrase(const std::string &s)
{
    std::string out(s.size() + 2 + static_cast<std::size_t>(std::count(s.begin(), s.end(), '"')), '"');
    std::size_t at = 1;
    for (char c : s) {
        if (c == '"')
            ++at; // doubled: the slot already holds a quote
        out[at++] = c;
    }
    return out;
}

} // namespace

void add_search_functions(sqlite3 *db)
{
    static Keys kinds[] = {Keys::haystack, Keys::grams, Keys::long_grams};
    const char *const names[] = {"search_haystack", "search_grams", "search_long_grams"};
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    for (int i = 0; i < 3; ++i)
        if (sqlite3_create_function(db, names[i], 3, flags, &kinds[i], search_key_function, nullptr, nullptr)
            != SQLITE_OK)
            throw Error(sqlite3_extended_errcode(db), std::string("add a function: ") + sqlite3_errmsg(db));
}

Reader::Reader(DbHandle handle)
    : conn(std::move(handle)),
      db((add_contains_function(conn.get(), &checks), conn.get())), // before the statements that call it
      everything{{db,
                  "SELECT " ENTRY_COLUMNS " FROM entries e WHERE e.status = 0 AND e.id < ?4"
                  " ORDER BY e.id DESC LIMIT ?2 OFFSET ?3"},
                 {db, "SELECT count(*) FROM entries e WHERE e.status = 0 AND e.id > ?2"}},
      by_gram{{db,
               "SELECT " ENTRY_COLUMNS FROM_GRAMS " AND g.rowid > -?4 AND e.status = 0"
               " ORDER BY g.rowid LIMIT ?2 OFFSET ?3"},
              {db, "SELECT count(*)" FROM_GRAMS " AND g.rowid < -?2 AND e.status = 0"}},
      by_trigram{{db,
                  "SELECT " ENTRY_COLUMNS FROM_TRIGRAMS " AND g.rowid > -?4 AND e.status = 0"
                  " ORDER BY g.rowid LIMIT ?2 OFFSET ?3"},
                 {db, "SELECT count(*)" FROM_TRIGRAMS " AND g.rowid < -?2 AND e.status = 0"}},
      by_rare_trigrams{{db,
                        "SELECT " ENTRY_COLUMNS FROM_TRIGRAMS " AND g.rowid > -?4 AND g.rowid <= -?6"
                        " AND e.status = 0" CONTAINS_SEARCH " ORDER BY g.rowid LIMIT ?2 OFFSET ?3"},
                       {db, "SELECT count(*)" FROM_TRIGRAMS " AND g.rowid < -?2 AND e.status = 0" CONTAINS_SEARCH},
                       true,
                       true},
      by_long_grams{{db,
                     "SELECT " ENTRY_COLUMNS FROM_LONG_GRAMS " AND g.rowid > -?4 AND e.status = 0" CONTAINS_SEARCH
                     " ORDER BY g.rowid LIMIT ?2 OFFSET ?3"},
                    {db, "SELECT count(*)" FROM_LONG_GRAMS " AND g.rowid < -?2 AND e.status = 0" CONTAINS_SEARCH},
                    true},
      newest{db, "SELECT rowid FROM entry_trigrams WHERE entry_trigrams MATCH ?1 ORDER BY rowid LIMIT ?2"},
      newest_long{db, "SELECT rowid FROM entry_long_grams WHERE entry_long_grams MATCH ?1 ORDER BY rowid LIMIT ?2"},
      nth_newest{db, "SELECT rowid FROM entry_trigrams WHERE entry_trigrams MATCH ?1 ORDER BY rowid LIMIT 1 OFFSET ?2"},
      begin{db, "BEGIN"}, commit{db, "COMMIT"}, high_water{db, "SELECT max(id) FROM entries"},
      epoch{db, "SELECT n FROM moderation_epoch"}, data_version{db, "PRAGMA data_version"}
{}

Search Planner::phrase(Reader &r, const std::u32string &folded)
{
    if (folded.size() < kBoundedFrom)
        return {r.by_trigram, fts_phrase(text::encode_utf8(folded)), {}};
    const auto rare = rarest(r, folded, kBoundedLookedUp);
    Search s{r.by_rare_trigrams, {}, text::encode_utf8(folded)};
    s.bounded = true;
    for (const auto &t : rare)
        s.match += (s.match.empty() ? "" : " AND ") + fts_phrase(text::encode_utf8(t));
    if (const auto known = floors_.known(rare.front())) {
        s.floor = *known;
        return s;
    }
    {
        Use u(r.nth_newest);
        r.nth_newest.bind(1, fts_phrase(text::encode_utf8(rare.front()))).bind(2, kBoundedRows);
        if (r.nth_newest.step())
            s.floor = -r.nth_newest.i64(0);
    }
    floors_.learn(rare.front(), s.floor);
    return s;
}

std::optional<std::int64_t> Planner::Remembered::known(const std::u32string &key)
{
    std::lock_guard lk(mu_);
    auto it = figures_.find(key);
    if (it == figures_.end() || std::chrono::steady_clock::now() - it->second.at >= RarePieces::kFresh)
        return std::nullopt;
    return it->second.value;
}

void Planner::Remembered::learn(const std::u32string &key, std::int64_t value)
{
    std::lock_guard lk(mu_);
    if (figures_.size() >= kMost)
        figures_.clear();
    figures_[key] = {value, std::chrono::steady_clock::now()};
}

std::vector<std::u32string> Planner::rarest(Reader &r, const std::u32string &folded, std::size_t how_many)
{
    std::optional<std::int64_t> newest_id;
    auto measure = [&](const std::u32string &t) {
        if (!newest_id)
            newest_id = single(r.high_water);
        return sample(r.newest, fts_phrase(text::encode_utf8(t)), *newest_id);
    };
    return rare_.rarest(folded, 3, how_many, measure);
}

std::optional<Search> Planner::by_long_grams(Reader &r, const std::u32string &folded, bool seeks)
{
    const auto grams = long_grams(folded);
    if (grams.empty())
        return std::nullopt;
    std::optional<std::int64_t> newest_id;
    auto measure = [&](const std::u32string &g) {
        if (!newest_id)
            newest_id = single(r.high_water);
        return sample(r.newest_long, fts_phrase(long_gram_token(g)), *newest_id);
    };
    std::vector<std::u32string> texts;
    for (const auto &g : grams)
        texts.push_back(g.text);
    auto ranked = rare_.rarest_of(texts, texts.size(), measure, RarePieces::kMostMeasured);
    // After the rarest, a gram that most entries hold from its first match
    // down narrows the rarest one's candidates hardly at all there, yet
    // costs a lookup in each index segment and a step in its long list for
    // each of them (an identifier's "id-1", which the newest entries may
    // lack while every older one holds it).
    if (!ranked.empty())
        ranked.erase(std::remove_if(ranked.begin() + 1, ranked.end(),
                                    [&](const std::u32string &t) {
                                        return rare_.last_ids_per_match_where_held(t) < kCommonBelow;
                                    }),
                     ranked.end());
    // How rare each gram is says little about how rare two are together:
    // an identifier's overlapping grams ("-123", "d-12") come together
    // nearly always, two apart in a text of common words nearly never. So
    // before a third, the index is asked how many entries hold those taken.
    std::size_t asked_of = 0; // asked once for each set of grams taken
    bool few = false;
    auto enough = [&](const std::vector<LongGram> &taken) {
        if (taken.size() >= 2 && taken.size() != asked_of) {
            asked_of = taken.size();
            few = holding_all(r, taken) <= kChecksPerLookup;
        }
        return taken.size() >= 2 && few;
    };
    std::string match;
    for (const auto &g : rarest_long_grams(
             grams, ranked, kLongLookedUp,
             [&](const std::u32string &t) { return seeks || rare_.last_ids_per_match(t) >= kRareFrom; }, enough))
        match += (match.empty() ? "" : " AND ") + fts_phrase(long_gram_token(g.text));
    if (match.empty())
        return std::nullopt;
    return Search{r.by_long_grams, match, text::encode_utf8(folded)};
}

std::int64_t Planner::holding_all(Reader &r, const std::vector<LongGram> &taken)
{
    std::u32string key;
    std::string match;
    for (const auto &g : taken) {
        key += g.text + U'\0'; // no search text holds a NUL
        match += (match.empty() ? "" : " AND ") + fts_phrase(long_gram_token(g.text));
    }
    // Asking costs about what the gram it may spare does: a text searched
    // once (an attacker's, each new) is not asked about, one searched again
    // is.
    const auto known = together_.known(key);
    if (!known) {
        together_.learn(key, kNotAsked);
        return RarePieces::kSampled;
    }
    if (*known != kNotAsked)
        return *known;
    const std::int64_t found = sample(r.newest_long, match, 0).found;
    together_.learn(key, found);
    return found;
}

Search Planner::plan_for(Reader &r, const std::u32string &folded, bool seeks)
{
    if (folded.empty())
        return {r.everything, {}, {}};
    if (folded.size() < 3)
        return {r.by_gram, text::gram_token(folded), {}};
    if (rare_.plain_preferred(folded))
        return phrase(r, folded);
    if (auto s = by_long_grams(r, folded, seeks))
        return std::move(*s);
    if (folded.size() < kRarePlanFrom)
        return phrase(r, folded);
    auto rare = rarest(r, folded, kRareLookedUp);
    // A trigram that most entries hold narrows the candidates down hardly at
    // all, yet in the phrase it costs a step in its long list for each of
    // them ("d-1" of an identifier's "d-100": three times the rare "100"
    // alone): the check sees to it instead.
    auto common = [&](const std::u32string &t) {
        const double ids = rare_.last_ids_per_match(t);
        return ids > 0 && ids < kCommonBelow;
    };
    if (rare.size() > 1 && common(rare[1]) && !common(rare.front()))
        rare.resize(1);
    // The shortest stretch of the text that holds the rare trigrams: as a
    // phrase, FTS5 checks their order and distance itself, so far fewer
    // candidates reach the check (digits: "1234" rather than every entry
    // holding "123" and "234" apart). A short text that is all of it is the
    // phrase plan, which needs no check at all.
    std::size_t from = 0, to = folded.size();
    for (std::size_t a = folded.find(rare.front()); a != std::u32string::npos; a = folded.find(rare.front(), a + 1)) {
        const std::u32string &other = rare.size() > 1 ? rare[1] : rare.front();
        for (std::size_t b = folded.find(other); b != std::u32string::npos; b = folded.find(other, b + 1)) {
            const std::size_t lo = std::min(a, b), hi = std::max(a, b) + 3;
            if (hi - lo < to - from)
                from = lo, to = hi;
        }
    }
    // Rare trigrams next to the stretch join it while it stays short: their
    // lists are short, and FTS5 checking the longer phrase's positions costs
    // far less than checking each candidate the shorter one lets through (an
    // identifier's "-1234" holds a tenth as many entries as its "-123").
    auto rare_enough = [&](std::size_t at) { return rare_.last_ids_per_match(folded.substr(at, 3)) >= kRareFrom; };
    while (to - from < kMostSpan) {
        if (from > 0 && rare_enough(from - 1))
            --from;
        else if (to < folded.size() && rare_enough(to - 2))
            ++to;
        else
            break;
    }
    std::string match;
    if (to - from == folded.size() && to - from <= kMostSpan) {
        return {r.by_trigram, fts_phrase(text::encode_utf8(folded)), {}};
    } else if (to - from <= kMostSpan) {
        match = fts_phrase(text::encode_utf8(folded.substr(from, to - from)));
    } else {
        for (const auto &t : rare)
            match += (match.empty() ? "" : " AND ") + fts_phrase(text::encode_utf8(t));
    }
    return {r.by_rare_trigrams, match, text::encode_utf8(folded)};
}

// Rowids are negated ids.
RarePieces::Sample Planner::sample(Stmt &newest, const std::string &match, std::int64_t newest_id)
{
    RarePieces::Sample s;
    s.newest_id = newest_id;
    Use u(newest);
    newest.bind(1, match).bind(2, RarePieces::kSampled);
    while (newest.step()) {
        s.deepest_id = -newest.i64(0);
        if (s.found++ == 0)
            s.first_id = s.deepest_id;
    }
    return s;
}

} // namespace parvellan::sqlite
