// Remembered page ends, so that a deep page seeks instead of walking every
// earlier row. Shared by the stores; each runs the queries in one snapshot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "service/src/store.h"

namespace parvellan {

class PageAnchors
{
public:
    // Pages from this one on use anchors; earlier ones cost little with OFFSET.
    static constexpr std::int64_t kFromPage = 6;

    // Where a page's rows are read: ids below `below`, after skipping `skip`
    // matches. Without a usable anchor that is the whole list and the offset.
    struct Seek
    {
        std::int64_t below;
        std::int64_t skip;
    };

    // For query q, as of a snapshot whose highest id is high_water and whose
    // moderation epoch is epoch. added(h) counts the matching listed entries
    // with an id above h in that snapshot; it is called only when reports
    // arrived since an anchor was taken.
    Seek seek(const Query &q, std::int64_t epoch, std::int64_t high_water,
              const std::function<std::int64_t(std::int64_t)> &added);

    // Where seek() sends the page as long as the snapshot still shows the
    // epoch and highest id of the anchor it uses: for a store that reads
    // the page and the snapshot in one statement, which holds() then checks.
    // Without an anchor any snapshot will do.
    struct Guess
    {
        Seek at;
        std::int64_t epoch = -1, high_water = -1;
        bool holds(std::int64_t e, std::int64_t h) const { return epoch < 0 || (e == epoch && h == high_water); }
    };
    Guess guess(const Query &q);

    // Takes note of where the page just read, in that snapshot, began and ended.
    void learn(const Query &q, std::int64_t epoch, std::int64_t high_water, const std::vector<Entry> &page);

    // While it lives, the one search reading a deep page that has no page
    // end remembered near it, or a search that waited (within its deadline)
    // for the one before it to end. Many clients jumping to the same deep
    // page at once, as after a link to it or right after a start, would
    // otherwise each walk every earlier row at the same time, the first
    // page end arriving last for all of them.
    class FirstReader
    {
    public:
        FirstReader(PageAnchors &anchors, const Query &q, std::chrono::steady_clock::time_point deadline);
        ~FirstReader();
        FirstReader(const FirstReader &) = delete;
        FirstReader &operator=(const FirstReader &) = delete;

    private:
        PageAnchors &anchors_;
        std::string key_;
        bool first_ = false;
    };

private:
    // Exactly `before` matching listed entries have an id of `below` or more,
    // as of the moment the highest id was `high_water` and the moderation
    // epoch `epoch`. Reports only ever add ids above the high water;
    // moderation moves the epoch.
    struct Anchor
    {
        std::int64_t below, before, high_water, epoch;
    };
    static std::string key(const Query &q, std::int64_t page);

    static constexpr std::size_t kMaxAnchors = 16384;
    std::mutex mu_;
    std::unordered_map<std::string, Anchor> anchors_;

    // Deep pages being read with no page end remembered near them, by text
    // and page (FirstReader).
    std::mutex first_mu_;
    std::condition_variable first_cv_;
    std::unordered_set<std::string> first_reading_;
};

} // namespace parvellan
