// One log line per window and kind at most, so that a flood of refused
// connections does not become a flood of log lines; the next line counts
// what was held back. The time is the caller's to pass in.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace parvellan {

class RateLimitedNotice
{
public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimitedNotice(Clock::duration window = std::chrono::seconds(1)) : window_(window) {}

    // From any thread: the line to write for `text` at `now`, or nothing
    // while the window since the last line written is still open.
    std::optional<std::string> pass(const std::string &text, Clock::time_point now);

private:
    const Clock::duration window_;
    std::mutex mu_;
    bool said_ = false;
    Clock::time_point last_;
    std::size_t held_ = 0;
};

} // namespace parvellan
