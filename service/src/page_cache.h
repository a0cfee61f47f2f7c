// List pages kept for reuse while the store is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace parvellan {

class PageCache
{
public:
    struct Page
    {
        std::string body;
        const char *outcome; // for the log line
    };

    // At most `entries` pages and `bytes` of keys and bodies: a page of a
    // thousand long entries is hundreds of kilobytes.
    static constexpr std::size_t kDefaultBytes = 64u << 20;
    explicit PageCache(std::size_t entries, std::size_t bytes = kDefaultBytes) : entries_(entries), most_bytes_(bytes)
    {}
    bool enabled() const { return entries_ > 0 && most_bytes_ > 0; }

    // Pages are reused only while the store reports the version they were
    // read at, so a hidden or new entry shows on the very next request.
    std::optional<Page> find(std::uint64_t version, const std::string &key);
    void remember(std::uint64_t version, const std::string &key, const Page &page);

    std::size_t bytes() const; // what the pages held now take, as counted against the bound

private:
    static std::size_t cost(const std::string &key, const Page &page);
    const std::size_t entries_, most_bytes_;
    mutable std::mutex mu_;
    std::uint64_t version_ = 0;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, Page> pages_;
};

} // namespace parvellan
