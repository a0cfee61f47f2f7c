/*
 * Ranks the pieces of a search by how many entry ids go by per match. Both rarest() and
 * rarest_of() take figures younger than kFresh from known_, have the caller's function measure the
 * others with mu_ released, keep the results through remember() and sort by score. A second table,
 * plain_, notes the searches to be left to the plain plan. Both tables share mu_, and each has its
 * own byte count that must move with its contents.
 */
#include "service/src/rare_pieces.h"

#include <algorithm>
#include <cstdint>

namespace parvellan {

namespace {
// How many of the entries from `from` down one match of the piece takes on average.
double ids_per_match(const RarePieces::Sample &s, std::int64_t from)
{
    // The half keeps a piece without matches from dividing by zero and ranks it rarest: with
    // newest_id 999, none found gives 1000 / 0.5 = 2000, one found 1000 / 1.5, about 667. `from`
    // plays no part here.
    if (s.found < s.asked) // all its matches: rare all the way down
        return static_cast<double>(s.newest_id + 1) / (static_cast<double>(s.found) + 0.5);
    // The sample is full, so only the ids it spans count: from 999 down to 360 with 64 found gives
    // 640 / 64 = 10. Gaps in the ids count as entries.
    return static_cast<double>(from - s.deepest_id + 1) / static_cast<double>(s.found);
}

// About what a table spends on an entry besides the text's characters.
std::size_t cost(const std::u32string &s) { return s.size() * sizeof(char32_t) + 96; }

// The map's slot for key, made if new; a map that would outgrow its bytes
// starts afresh.
template<class Map>
typename Map::iterator bounded_slot(Map &map, std::size_t &bytes, std::size_t most, const std::u32string &key)
{
    auto [it, added] = map.try_emplace(key);
    if (added) {
        if (bytes + cost(key) > most) {
            // Clearing also drops the key just added and ends its iterator, so the key is put in
            // again. It is then charged like any other, even if it alone exceeds the limit.
            map.clear();
            bytes = 0;
            it = map.try_emplace(key).first;
        }
        bytes += cost(key);
    }
    return it;
}

// A store that measures one piece per call, as one that takes them all.
RarePieces::MeasureMany one_at_a_time(const RarePieces::Measure &measure)
{
    // Holds `measure` by reference, so the result must not outlive it; the callers here use it up
    // within their own call. Samples come back in the order of the pieces, as the callers match
    // them by index.
    return [&measure](const std::vector<std::u32string> &pieces) {
        std::vector<RarePieces::Sample> out;
        out.reserve(pieces.size());
        for (const auto &p : pieces)
            out.push_back(measure(p));
        return out;
    };
}
} // namespace

std::vector<std::u32string> RarePieces::rarest(const std::u32string &folded, std::size_t length, std::size_t how_many,
                                               const Measure &measure)
{
    return rarest(folded, length, how_many, one_at_a_time(measure), kMostMeasured);
}

std::vector<std::u32string> RarePieces::rarest(const std::u32string &folded, std::size_t length, std::size_t how_many,
                                               const MeasureMany &measure, std::size_t most_measured)
{
    // Ties keep the order of the text.
    struct Scored
    {
        double score;
        std::size_t at;
        std::u32string piece;
    };
    std::vector<Scored> scored;
    std::vector<std::u32string> unknown;
    std::vector<std::size_t> unknown_at;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lk(mu_);
        // Written as a sum because size() - length would wrap around for a text shorter than one
        // piece; such a text gives no pieces.
        for (std::size_t i = 0; i + length <= folded.size(); ++i) {
            std::u32string piece = folded.substr(i, length);
            // A repeated piece keeps its first place. Both lists are searched, since the earlier
            // one may have been known or unknown.
            if (std::any_of(scored.begin(), scored.end(), [&](const auto &s) { return s.piece == piece; })
                || std::find(unknown.begin(), unknown.end(), piece) != unknown.end())
                continue;
            auto it = known_.find(piece);
            if (it != known_.end() && now - it->second.at < kFresh) {
                scored.push_back({it->second.ids_per_match, i, std::move(piece)});
            } else {
                unknown.push_back(std::move(piece));
                unknown_at.push_back(i);
            }
        }
    }
    // Past the most measured, those measured are spread over the text and
    // the rest left out.
    if (unknown.size() > most_measured) {
        std::vector<std::u32string> some;
        std::vector<std::size_t> some_at;
        for (std::size_t k = 0; k < most_measured; ++k) {
            // Even steps over the unknown pieces: 20 of them with 8 allowed gives 0, 2, 5, 7, 10,
            // 12, 15, 17. As there are more pieces than steps, no index comes twice, so no string
            // is moved from twice.
            const std::size_t i = k * unknown.size() / most_measured;
            some.push_back(std::move(unknown[i]));
            some_at.push_back(unknown_at[i]);
        }
        unknown = std::move(some);
        unknown_at = std::move(some_at);
    }
    // Measured outside the lock: two searches may measure the same piece
    // at once, which costs a little and harms nothing.
    if (!unknown.empty()) {
        const std::vector<Sample> samples = measure(unknown);
        std::lock_guard lk(mu_);
        for (std::size_t i = 0; i < unknown.size() && i < samples.size(); ++i) {
            // `now` was read before measuring, so the time the store took counts towards the
            // figure's age. A piece for which no sample came back is neither kept nor returned.
            const double score = remember(unknown[i], samples[i], now);
            scored.push_back({score, unknown_at[i], std::move(unknown[i])});
        }
    }
    // Measured pieces were appended after the known ones, so the order of the text has to be
    // restored by comparing positions.
    std::sort(scored.begin(), scored.end(),
              [](const auto &a, const auto &b) { return a.score != b.score ? a.score > b.score : a.at < b.at; });
    std::vector<std::u32string> out;
    for (std::size_t i = 0; i < scored.size() && i < how_many; ++i)
        out.push_back(std::move(scored[i].piece));
    return out;
}

double RarePieces::remember(const std::u32string &piece, const Sample &sample,
                            std::chrono::steady_clock::time_point now)
{
    const double score = ids_per_match(sample, sample.newest_id);
    // Leaves out the ids above the first match. With newest_id 999, first_id 499, deepest_id 436
    // and 64 found, the score is 564 / 64, about 8.8, but where held it is 64 / 64 = 1.
    const double where_held = sample.first_id > 0 ? ids_per_match(sample, sample.first_id) : score;
    bounded_slot(known_, known_bytes_, kMostKnownBytes, piece)->second = {score, where_held, now};
    return score;
}

std::vector<std::u32string> RarePieces::rarest_of(const std::vector<std::u32string> &pieces, std::size_t how_many,
                                                  const Measure &measure, std::size_t most_measured)
{
    return rarest_of(pieces, how_many, one_at_a_time(measure), most_measured);
}

std::vector<std::u32string> RarePieces::rarest_of(const std::vector<std::u32string> &pieces, std::size_t how_many,
                                                  const MeasureMany &measure, std::size_t most_measured)
{
    std::vector<std::pair<double, std::size_t>> scored; // (score, index in pieces)
    std::vector<std::size_t> unknown;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lk(mu_);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            auto it = known_.find(pieces[i]);
            // Known pieces are ranked however many there are; the limit applies only to those that
            // need measuring.
            if (it != known_.end() && now - it->second.at < kFresh)
                scored.emplace_back(it->second.ids_per_match, i);
            else if (unknown.size() < most_measured)
                unknown.push_back(i);
        }
    }
    if (!unknown.empty()) {
        std::vector<std::u32string> asked;
        for (std::size_t i : unknown)
            asked.push_back(pieces[i]);
        const std::vector<Sample> samples = measure(asked);
        std::lock_guard lk(mu_);
        for (std::size_t k = 0; k < unknown.size() && k < samples.size(); ++k)
            scored.emplace_back(remember(pieces[unknown[k]], samples[k], now), unknown[k]);
    }
    // The index settles ties, as known and measured pieces are mixed here and std::sort alone
    // promises no order among equals.
    std::sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::u32string> out;
    for (std::size_t i = 0; i < scored.size() && i < how_many; ++i)
        out.push_back(pieces[scored[i].second]);
    return out;
}

double RarePieces::last_ids_per_match(const std::u32string &piece)
{
    std::lock_guard lk(mu_);
    auto it = known_.find(piece);
    // Zero can also mean that the figure was measured but lost since, when the table outgrew its
    // bytes and was cleared.
    return it == known_.end() ? 0.0 : it->second.ids_per_match;
}

double RarePieces::last_ids_per_match_where_held(const std::u32string &piece)
{
    std::lock_guard lk(mu_);
    auto it = known_.find(piece);
    return it == known_.end() ? 0.0 : it->second.where_held;
}

void RarePieces::prefer_plain(const std::u32string &folded)
{
    std::lock_guard lk(mu_);
    // Marking a search again overwrites its time, so its kFresh period starts over without its
    // bytes being charged twice.
    bounded_slot(plain_, plain_bytes_, kMostPlainBytes, folded)->second = std::chrono::steady_clock::now();
}

bool RarePieces::plain_preferred(const std::u32string &folded)
{
    std::lock_guard lk(mu_);
    auto it = plain_.find(folded);
    if (it == plain_.end())
        return false;
    if (std::chrono::steady_clock::now() - it->second < kFresh)
        return true;
    // Takes back exactly what bounded_slot() charged for this key, and before the erase, which
    // ends the iterator.
    plain_bytes_ -= cost(it->first);
    plain_.erase(it);
    return false;
}

} // namespace parvellan
