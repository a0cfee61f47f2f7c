/*
 * Lets one line through per window and counts the others, all under one mutex.
 */
#include "service/src/rate_limited_notice.h"

namespace parvellan {

std::optional<std::string> RateLimitedNotice::pass(const std::string &text, Clock::time_point now)
{
    std::lock_guard lk(mu_);
    // Before the first line last_ holds no real time, so said_ is asked first.
    if (said_ && now - last_ < window_) {
        ++held_;
        return std::nullopt;
    }
    std::string line = text;
    if (held_ > 0)
        line += " (and " + std::to_string(held_) + " more like it since the last such line)";
    said_ = true;
    last_ = now;
    held_ = 0;
    return line;
}

} // namespace parvellan
