#include "service/src/request_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace parvellan {
namespace {

// Appends s, cut at 200 bytes, with control characters, quotes and
// backslashes escaped.
char *put_log_safe(char *o, std::string_view s)
{
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : s.substr(0, 200)) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            *o++ = '\\';
            *o++ = 'x';
            *o++ = digits[c >> 4];
            *o++ = digits[c & 15];
        } else {
            *o++ = static_cast<char>(c);
        }
    }
    return o;
}

char *put_int(char *o, std::int64_t v, int width = 0)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (auto n = r.ptr - buf; n < width; ++n)
        *o++ = '0';
    std::memcpy(o, buf, static_cast<std::size_t>(r.ptr - buf));
    return o + (r.ptr - buf);
}

// The date and time as 2021-03-04T05:06:07.089Z. The part down to the
// second is formatted once per second and thread, not once per line.
char *put_now(char *o)
{
    thread_local std::int64_t t_second = -1;
    thread_local char t_prefix[20];
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    if (ms / 1000 != t_second) {
        t_second = ms / 1000;
        std::time_t t = static_cast<std::time_t>(t_second);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::strftime(t_prefix, sizeof t_prefix, "%Y-%m-%dT%H:%M:%S", &tm);
    }
    const std::size_t n = std::strlen(t_prefix);
    o = std::copy_n(t_prefix, n, o);
    *o++ = '.';
    o = put_int(o, ms % 1000, 3);
    *o++ = 'Z';
    return o;
}

char *put_raw(char *o, std::string_view s)
{
    std::memcpy(o, s.data(), s.size());
    return o + s.size();
}

} // namespace

void RequestLog::request(std::string_view method, std::string_view path, int status, std::string_view outcome,
                         std::chrono::steady_clock::duration took)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    // Method and path are at most 800 bytes each escaped; outcomes are short words.
    char line[2048];
    char *o = put_now(line);
    *o++ = ' ';
    o = put_log_safe(o, method);
    *o++ = ' ';
    *o++ = '"';
    o = put_log_safe(o, path);
    *o++ = '"';
    *o++ = ' ';
    o = put_int(o, status);
    *o++ = ' ';
    o = put_raw(o, outcome.empty() ? std::string_view("-") : outcome.substr(0, 64));
    *o++ = ' ';
    o = put_int(o, us / 1000);
    *o++ = '.';
    o = put_int(o, us % 1000, 3);
    o = put_raw(o, "ms\n");
    add(line, static_cast<std::size_t>(o - line));
}

void RequestLog::notice(std::string_view text)
{
    char line[1024];
    char *o = put_now(line);
    *o++ = ' ';
    o = put_raw(o, text.substr(0, sizeof line - 64));
    *o++ = '\n';
    add(line, static_cast<std::size_t>(o - line));
}

// Threads do not queue behind each other's writes: a line is appended to a
// shared buffer, and the thread that finds no write in progress writes
// everything gathered so far, looping until nothing is left. Idle, every
// line is written at once; busy, many lines share one system call.
void RequestLog::add(const char *line, std::size_t n)
{
    std::unique_lock lk(mu_);
    // A stalled stderr must not let the buffer grow without bound; then
    // requests wait for it, as they would with direct writes.
    drained_.wait(lk, [&] { return pending_.size() < kMaxPending; });
    pending_.append(line, n);
    if (writing_)
        return;
    writing_ = true;
    while (!pending_.empty()) {
        out_.swap(pending_);
        drained_.notify_all();
        lk.unlock();
        write_all(out_);
        out_.clear();
        lk.lock();
    }
    writing_ = false;
}

void RequestLog::write_all(const std::string &s)
{
    const char *p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        const ssize_t w = ::write(STDERR_FILENO, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return; // nowhere to log; the service carries on
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

} // namespace parvellan
