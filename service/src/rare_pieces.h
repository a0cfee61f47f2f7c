// Which pieces (trigrams, character pairs) of a long search a store looks
// up: the rarest among the newest entries. The rest of the search is
// checked on the candidates those give, so a search costs what its rarest
// pieces cost, not what its most common ones do. How rare a piece is only
// ever steers the plan, never the answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace parvellan {

class RarePieces
{
public:
    // The newest matches of one piece, at most kSampled of them.
    static constexpr std::int64_t kSampled = 64;
    struct Sample
    {
        std::int64_t found = 0;        // matches seen
        std::int64_t deepest_id = 0;   // id of the last (oldest) of them
        std::int64_t newest_id = 0;    // highest id in the store
        std::int64_t asked = kSampled; // the most looked for: fewer found are all there are
        std::int64_t first_id = 0;     // id of the first (newest) of them; 0 if not told
    };
    using Measure = std::function<Sample(const std::u32string &piece)>;

    // The `how_many` rarest distinct pieces of `length` characters of
    // `folded` (at least that long), rarest first. Unknown or old figures are
    // measured anew, one call each and at most kMostMeasured of them.
    std::vector<std::u32string> rarest(const std::u32string &folded, std::size_t length, std::size_t how_many,
                                       const Measure &measure);

    // As rarest(), with every unknown piece measured in one call (one round
    // trip), and at most `most_measured` of them, spread over the text: the
    // pieces past that are left out, so a long text costs no more than a
    // short one.
    using MeasureMany = std::function<std::vector<Sample>(const std::vector<std::u32string> &pieces)>;
    std::vector<std::u32string> rarest(const std::u32string &folded, std::size_t length, std::size_t how_many,
                                       const MeasureMany &measure, std::size_t most_measured);

    // The `how_many` rarest of `pieces` (distinct; ties keep their order),
    // with at most `most_measured` unknown or old ones measured, the first
    // ones: those past that are left out.
    std::vector<std::u32string> rarest_of(const std::vector<std::u32string> &pieces, std::size_t how_many,
                                          const Measure &measure, std::size_t most_measured);
    // The same with the unknown or old ones measured in one call.
    std::vector<std::u32string> rarest_of(const std::vector<std::u32string> &pieces, std::size_t how_many,
                                          const MeasureMany &measure, std::size_t most_measured);

    // How many of the newest entries one match of the piece takes, as last
    // measured (fresh or not; larger is rarer); 0 for a piece not measured.
    double last_ids_per_match(const std::u32string &piece);
    // The same from the piece's first match down, where the store told it
    // (Sample::first_id): a piece that the newest entries lack yet most
    // older ones hold looks rare by the figure above, as its first match
    // lies deep, but it narrows down nothing that another piece's matches
    // there have not (0 for a piece not measured).
    double last_ids_per_match_where_held(const std::u32string &piece);

    // A search whose rare pieces gave too many candidates is left to the
    // store's plain plan for a while.
    void prefer_plain(const std::u32string &folded);
    bool plain_preferred(const std::u32string &folded);

    // Figures older than this are measured again, as reports change them.
    static constexpr std::chrono::seconds kFresh{60};
    // Each measurement is a lookup in the store (a round trip on a server):
    // a long text of pieces never seen must not cost one for each.
    static constexpr std::size_t kMostMeasured = 8;
    // Bytes held at most by the figures and by the searches left to the
    // plain plan; past that, that table is forgotten and measured anew.
    static constexpr std::size_t kMostKnownBytes = 8u << 20;
    static constexpr std::size_t kMostPlainBytes = 4u << 20;

private:
    struct Known
    {
        double ids_per_match; // larger is rarer
        double where_held;
        std::chrono::steady_clock::time_point at;
    };
    // Keeps a piece's new figure (under mu_) and returns it.
    double remember(const std::u32string &piece, const Sample &s, std::chrono::steady_clock::time_point now);
    std::mutex mu_;
    std::unordered_map<std::u32string, Known> known_;
    std::unordered_map<std::u32string, std::chrono::steady_clock::time_point> plain_;
    std::size_t known_bytes_ = 0, plain_bytes_ = 0;
};

} // namespace parvellan
