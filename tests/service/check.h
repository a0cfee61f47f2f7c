// Checks that report and carry on, and a runner of named cases: the
// test's exit status is the verdict. No program or database is needed, so
// the core's unit tests use it as the end-to-end tests do.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

int &failures();
void fail(const char *file, int line, const std::string &what);
#define CHECK(cond)                                     \
    do {                                                \
        if (!(cond))                                    \
            ::harness::fail(__FILE__, __LINE__, #cond); \
    } while (0)
#define CHECK_EQ(a, b)                                                                      \
    do {                                                                                    \
        auto &&a_ = (a);                                                                    \
        auto &&b_ = (b);                                                                    \
        if (!(a_ == b_))                                                                    \
            ::harness::fail(__FILE__, __LINE__,                                             \
                            std::string(#a " == " #b "\n    left:  ") + ::harness::show(a_) \
                                + "\n    right: " + ::harness::show(b_));                   \
    } while (0)
std::string show(const std::string &s);
std::string show(const char *s);
std::string show(const std::vector<std::string> &v);
template<class T>
std::string show(const T &v)
{
    return std::to_string(v);
}
template<class T>
std::string show(const std::optional<T> &v)
{
    return v ? show(*v) : std::string("nothing");
}

using Cases = std::vector<std::pair<std::string, std::function<void()>>>;
// Runs the cases named in `only` (all when empty), each caught on its own;
// 0 when every check held, 1 otherwise.
int run_cases(const Cases &cases, const std::vector<std::string> &only);

} // namespace harness
