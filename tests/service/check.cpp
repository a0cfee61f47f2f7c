/*
 * Failed checks add to one process-wide count and carry on; the runner compares that count before
 * and after a case to judge it.
 */
#include "tests/service/check.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace harness {

int &failures()
{
    static int n = 0;
    return n;
}

void fail(const char *file, int line, const std::string &what)
{
    ++failures();
    std::cerr << file << ":" << line << ": check failed: " << what << std::endl;
}

std::string show(const std::string &s) { return "\"" + s + "\""; }
std::string show(const char *s) { return show(std::string(s)); }
std::string show(const std::vector<std::string> &v)
{
    std::string out = "{";
    // Only the first element finds `out` at size 1, the brace alone, and goes without a comma.
    for (auto &s : v)
        out += (out.size() > 1 ? ", " : "") + show(s);
    return out + "}";
}

int run_cases(const Cases &cases, const std::vector<std::string> &only)
{
    for (auto &[name, fn] : cases) {
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
            continue;
        const int before = failures();
        std::cout << "== " << name << std::endl;
        try {
            fn();
        } catch (const std::exception &ex) {
            // File and line here are the runner's own, so the case name says what threw.
            fail(__FILE__, __LINE__, name + ": exception: " + ex.what());
        }
        std::cout << (failures() == before ? "   passed" : "   FAILED") << std::endl;
    }
    // Not the count itself: POSIX keeps eight bits of exit status, so 256 failures would read as
    // 0.
    return failures() == 0 ? 0 : 1;
}

} // namespace harness
