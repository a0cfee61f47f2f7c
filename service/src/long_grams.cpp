#include "service/src/long_grams.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "service/src/text.h"

namespace parvellan {
namespace {

// Part of the index's format: a change needs a rebuild of every store.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint32_t pair_weight(char32_t a, char32_t b)
{
    return static_cast<std::uint32_t>(mix((static_cast<std::uint64_t>(a) << 21) | b) >> 32);
}

// Calls out(from, length) for each long gram of s, from left to right and
// shortest first at each start: every piece of four characters, and the
// longer pieces whose end pairs both weigh at least as much as every pair
// between them, or both at most as much. The second kind spans the periods
// of a text that repeats itself ("shop shop shop"), from one occurrence of
// its lightest pair to another.
template<typename Out>
void each_long_gram(std::u32string_view s, Out &&out)
{
    if (s.size() < 4)
        return;
    std::vector<std::uint32_t> w(s.size() - 1);
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        w[i] = pair_weight(s[i], s[i + 1]);
    for (std::size_t l = 0; l + 3 < s.size(); ++l) {
        if (s[l] == text::kFieldSeparator)
            continue;
        // The heaviest and the lightest pair between the ends so far.
        std::uint32_t heaviest = 0, lightest = UINT32_MAX;
        for (std::size_t r = l + 3; r < s.size() && r - l < kLongestGram; ++r) {
            if (s.substr(r - 2, 3).find(text::kFieldSeparator) != std::u32string_view::npos)
                break;
            heaviest = std::max(heaviest, w[r - 2]);
            lightest = std::min(lightest, w[r - 2]);
            const bool over = w[l] >= heaviest, under = w[l] <= lightest;
            if (!over && !under)
                break; // neither can hold from here on
            if (r == l + 3 || (over && w[r - 1] >= heaviest) || (under && w[r - 1] <= lightest))
                out(l, r - l + 1);
        }
    }
}

} // namespace

std::vector<LongGram> long_grams(std::u32string_view folded)
{
    std::vector<LongGram> found;
    each_long_gram(folded, [&](std::size_t at, std::size_t length) {
        std::u32string g(folded.substr(at, length));
        if (std::none_of(found.begin(), found.end(), [&](const LongGram &f) { return f.text == g; }))
            found.push_back({std::move(g), at});
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const LongGram &a, const LongGram &b) { return a.text.size() > b.text.size(); });
    std::vector<LongGram> apart, rest;
    for (auto &g : found) {
        if (std::any_of(apart.begin(), apart.end(), [&](const LongGram &a) { return a.overlaps(g); }))
            rest.push_back(std::move(g));
        else
            apart.push_back(std::move(g));
    }
    apart.insert(apart.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return apart;
}

// Buckets: enough that a gram few entries hold has a short list, few
// enough that the index does not hold a term for each such gram.
std::uint32_t long_gram_bucket(std::u32string_view gram)
{
    return static_cast<std::uint32_t>(gram_hash(gram) % kLongGramBuckets);
}

std::uint64_t gram_hash(std::u32string_view gram)
{
    std::uint64_t h = gram.size();
    for (char32_t c : gram)
        h = mix(h ^ c);
    return h;
}

namespace {

void append_token(std::string &out, std::uint32_t b)
{
    char token[4];
    for (int i = 3; i >= 0; --i, b /= 36)
        token[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[b % 36];
    out.append(token, 4);
}

} // namespace

std::string long_gram_token(std::u32string_view gram)
{
    std::string out;
    append_token(out, long_gram_bucket(gram));
    return out;
}

std::vector<std::uint32_t> long_gram_buckets(std::string_view haystack)
{
    const auto folded = text::decode_utf8(haystack);
    if (!folded)
        return {};
    const std::u32string_view s(*folded);
    std::vector<std::uint32_t> buckets;
    each_long_gram(
        s, [&](std::size_t at, std::size_t length) { buckets.push_back(long_gram_bucket(s.substr(at, length))); });
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    return buckets;
}

std::string long_gram_tokens(std::string_view haystack)
{
    const auto buckets = long_gram_buckets(haystack);
    std::string out;
    out.reserve(buckets.size() * 5);
    for (std::uint32_t b : buckets) {
        if (!out.empty())
            out += ' ';
        append_token(out, b);
    }
    return out;
}

std::vector<LongGram> rarest_long_grams(const std::vector<LongGram> &grams, const std::vector<std::u32string> &ranked,
                                        std::size_t most,
                                        const std::function<bool(const std::u32string &)> &rare_enough,
                                        const std::function<bool(const std::vector<LongGram> &)> &enough)
{
    std::size_t end = 0;
    for (const auto &g : grams)
        end = std::max(end, g.at + g.text.size());
    std::vector<bool> covered(end, false);
    std::size_t taken = 0;
    std::vector<std::uint32_t> buckets;
    std::vector<LongGram> out;
    for (const auto &t : ranked) {
        if (taken == most || !rare_enough(t) || (enough && !out.empty() && enough(out)))
            break;
        const LongGram &g = *std::find_if(grams.begin(), grams.end(), [&](const LongGram &x) { return x.text == t; });
        const auto from = covered.begin() + static_cast<std::ptrdiff_t>(g.at);
        const auto to = from + static_cast<std::ptrdiff_t>(g.text.size());
        if (std::find(from, to, false) == to)
            continue;
        std::fill(from, to, true);
        ++taken;
        const std::uint32_t b = long_gram_bucket(g.text);
        if (std::find(buckets.begin(), buckets.end(), b) != buckets.end())
            continue;
        buckets.push_back(b);
        out.push_back(g);
    }
    return out;
}

} // namespace parvellan
