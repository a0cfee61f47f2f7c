#include "service/src/page_cache.h"

namespace parvellan {

// The strings' own bytes and about what the table spends on a page.
std::size_t PageCache::cost(const std::string &key, const Page &page) { return key.size() + page.body.size() + 96; }

std::optional<PageCache::Page> PageCache::find(std::uint64_t version, const std::string &key)
{
    std::lock_guard lk(mu_);
    if (version != version_)
        return std::nullopt;
    auto it = pages_.find(key);
    if (it == pages_.end())
        return std::nullopt;
    return it->second;
}

void PageCache::remember(std::uint64_t version, const std::string &key, const Page &page)
{
    if (!enabled())
        return;
    const std::size_t c = cost(key, page);
    // A page that would take a quarter of the bound would soon push out
    // every other.
    if (c > most_bytes_ / 4)
        return;
    std::lock_guard lk(mu_);
    // Versions only grow: a search that read an older one and finished late
    // would otherwise empty the pages of the newer one for nothing.
    if (version < version_)
        return;
    if (version == version_ && pages_.count(key))
        return;
    // A full cache starts over rather than tracking use: pages are cheap to
    // read again, and a new version empties it anyway.
    if (version != version_ || pages_.size() >= entries_ || bytes_ + c > most_bytes_) {
        pages_.clear();
        bytes_ = 0;
        version_ = version;
    }
    pages_.emplace(key, page);
    bytes_ += c;
}

std::size_t PageCache::bytes() const
{
    std::lock_guard lk(mu_);
    return bytes_;
}

} // namespace parvellan
