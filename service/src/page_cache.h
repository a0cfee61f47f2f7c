// List pages kept for reuse while the store is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace parvellan {

class PageCache {
 public:
  struct Page {
    std::string body;
    const char* outcome;  // for the log line
  };

  explicit PageCache(std::size_t entries) : entries_(entries) {}
  bool enabled() const { return entries_ > 0; }

  // Pages are reused only while the store reports the version they were
  // read at, so a hidden or new entry shows on the very next request.
  std::optional<Page> find(std::uint64_t version, const std::string& key);
  void remember(std::uint64_t version, const std::string& key, const Page& page);

 private:
  const std::size_t entries_;
  std::mutex mu_;
  std::uint64_t version_ = 0;
  std::unordered_map<std::string, Page> pages_;
};

}  // namespace parvellan
