// Form decoding time on the I/O thread for ordinary and hostile bodies.
// Prints; asserts nothing.
#include <chrono>
#include <cstdio>
#include <string>

#include "service/src/form.h"

namespace {

// Builds "k0=&k1=&k2=..." with a new key and an empty value each time. It stops at the first
// length of at least bytes, so it can overshoot: for 8 the pieces of 3, 4 and 4 bytes make 11.
std::string distinct_keys(std::size_t bytes)
{
    std::string body;
    for (std::size_t i = 0; body.size() < bytes; ++i)
        body += (i ? "&k" : "k") + std::to_string(i) + "=";
    return body;
}

void time_it(const char *what, const std::string &body)
{
    using Clock = std::chrono::steady_clock;
    int rounds = 0;
    bool ok = false;
    const auto start = Clock::now();
    auto now = start;
    // Both limits must be met: short calls repeat until 300 ms have passed, and slow ones run at
    // least three times, so the mean never rests on a single call.
    while (now - start < std::chrono::milliseconds(300) || rounds < 3) {
        std::vector<std::pair<std::string, std::string>> fields;
        ok = parvellan::parse_form(body, fields);
        ++rounds;
        now = Clock::now();
    }
    const double us = std::chrono::duration<double, std::micro>(now - start).count() / rounds;
    std::printf("%-46s %7zu bytes  %10.2f us  %s\n", what, body.size(), us, ok ? "decoded" : "refused");
}

} // namespace

int main()
{
    time_it("an ordinary report",
            "TyrantName=Shop&TyrantID=ID-1234&TyrantEvent=" + std::string(120, 'e')
                + "&TyrantYear=2021&PassCode=secret");
    std::string many;
    for (std::size_t i = 0; i < parvellan::kMaxFormFields; ++i)
        many += (i ? "&f" : "f") + std::to_string(i) + "=" + std::string(240, 'v');
    time_it("the most fields allowed, 16 KiB", many);
    // Each round adds nine bytes that decode to three, so nearly all of the input is escapes.
    std::string escaped = "SearchText=";
    while (escaped.size() < 16 * 1024)
        escaped += "%E5%BA%97";
    time_it("one field of escapes, 16 KiB", escaped);
    time_it("distinct keys, 16 KiB", distinct_keys(16 * 1024));
    time_it("distinct keys, 128 KiB", distinct_keys(128 * 1024));
}
