#include "page_cache.h"

namespace parvellan {

std::optional<PageCache::Page> PageCache::find(std::uint64_t version, const std::string& key) {
  std::lock_guard lk(mu_);
  if (version != version_) return std::nullopt;
  auto it = pages_.find(key);
  if (it == pages_.end()) return std::nullopt;
  return it->second;
}

void PageCache::remember(std::uint64_t version, const std::string& key, const Page& page) {
  if (entries_ == 0) return;
  std::lock_guard lk(mu_);
  // Versions only grow: a search that read an older one and finished late
  // would otherwise empty the pages of the newer one for nothing.
  if (version < version_) return;
  // A full cache starts over rather than tracking use: pages are cheap to
  // read again, and a new version empties it anyway.
  if (version != version_ || pages_.size() >= entries_) {
    pages_.clear();
    version_ = version;
  }
  pages_.emplace(key, page);
}

}  // namespace parvellan
