// The request log on stderr: one line per answered request, and the
// service's own notices, each line leaving in one write(2).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace parvellan {

class RequestLog
{
public:
    // "2021-03-04T05:06:07.089Z POST "/path" 200 outcome 1.234ms". Method
    // and path are cut and escaped so that a line always stays one line; the
    // path is the caller's to strip of anything secret.
    void request(std::string_view method, std::string_view path, int status, std::string_view outcome,
                 std::chrono::steady_clock::duration took);
    // "2021-03-04T05:06:07.089Z " and the text.
    void notice(std::string_view text);

private:
    void add(const char *line, std::size_t n);
    static void write_all(const std::string &s);

    static constexpr std::size_t kMaxPending = 1 << 20;
    std::mutex mu_;
    std::condition_variable drained_;
    bool writing_ = false;
    std::string pending_, out_; // out_ is touched only by the writing thread
};

} // namespace parvellan
