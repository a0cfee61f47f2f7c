#include "service/src/page_anchors.h"

#include <optional>

#include "service/src/text.h"

namespace parvellan {

std::string PageAnchors::key(const Query &q, std::int64_t page)
{
    return std::to_string(q.page_size) + ':' + std::to_string(page) + ':' + text::encode_utf8(q.folded);
}

// A page seeks from where it was seen to begin, or from where the page
// before it was seen to end, skipping only what reports added since. If it
// now begins above that point (more were added than the anchor is deep), or
// nothing is remembered, it walks from the top: the answer is the OFFSET
// plan's either way.
PageAnchors::Seek PageAnchors::seek(const Query &q, std::int64_t epoch, std::int64_t high_water,
                                    const std::function<std::int64_t(std::int64_t)> &added)
{
    const std::int64_t offset = (q.page - 1) * q.page_size;
    for (std::int64_t page : {q.page, q.page - 1}) {
        std::optional<Anchor> a;
        {
            std::lock_guard lk(mu_);
            auto it = anchors_.find(key(q, page));
            if (it != anchors_.end())
                a = it->second;
        }
        if (!a || a->epoch != epoch)
            continue;
        const std::int64_t more = a->high_water < high_water ? added(a->high_water) : 0;
        if (offset >= a->before + more)
            return {a->below, offset - a->before - more};
    }
    return {INT64_MAX, offset};
}

// The anchor seek() tries first that can serve the page if nothing was
// added since it was taken.
PageAnchors::Guess PageAnchors::guess(const Query &q)
{
    const std::int64_t offset = (q.page - 1) * q.page_size;
    std::lock_guard lk(mu_);
    for (std::int64_t page : {q.page, q.page - 1}) {
        auto it = anchors_.find(key(q, page));
        if (it != anchors_.end() && offset >= it->second.before)
            return {{it->second.below, offset - it->second.before}, it->second.epoch, it->second.high_water};
    }
    return {{INT64_MAX, offset}};
}

void PageAnchors::learn(const Query &q, std::int64_t epoch, std::int64_t high_water, const std::vector<Entry> &page)
{
    if (page.empty())
        return;
    const std::int64_t offset = (q.page - 1) * q.page_size;
    std::lock_guard lk(mu_);
    if (anchors_.size() + 2 > kMaxAnchors)
        anchors_.clear();
    anchors_[key(q, q.page)] = {page.front().id + 1, offset, high_water, epoch};
    if (static_cast<std::int64_t>(page.size()) == q.page_size)
        anchors_[key(q, q.page + 1)] = {page.back().id, offset + q.page_size, high_water, epoch};
}

PageAnchors::FirstReader::FirstReader(PageAnchors &anchors, const Query &q,
                                      std::chrono::steady_clock::time_point deadline)
    : anchors_(anchors)
{
    if (q.page < kFromPage || anchors.guess(q).epoch >= 0)
        return;
    key_ = key(q, q.page);
    std::unique_lock lk(anchors.first_mu_);
    anchors.first_cv_.wait_until(lk, deadline, [&] { return !anchors.first_reading_.contains(key_); });
    // The page end the one before learned serves this search too.
    if (anchors.guess(q).epoch < 0)
        first_ = anchors.first_reading_.insert(key_).second;
}

PageAnchors::FirstReader::~FirstReader()
{
    if (!first_)
        return;
    {
        std::lock_guard lk(anchors_.first_mu_);
        anchors_.first_reading_.erase(key_);
    }
    anchors_.first_cv_.notify_all();
}

} // namespace parvellan
