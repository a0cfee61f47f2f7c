// The long grams of a text: every piece of four characters, and the pieces
// of five to kLongest characters whose two end pairs of characters both
// weigh at least as much as every pair between them, or both at most as
// much, by a fixed weight of each pair. Whether a piece is one depends on
// its own characters only, so every long gram of a search text is a long
// gram of every value holding that text: an index of them answers for any
// of them. A text holds about two per character, and a long text some long
// ones, which few entries share even where every trigram is common (digits,
// common words, repeated characters, a text that repeats itself). The
// index keeps a bucket of each, spelled as a short token; a bucket's other
// grams only add candidates, which the search checks anyway.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvellan::sqlite {

inline constexpr std::size_t kLongest = 16;

// The distinct long grams of a folded text, where each first occurs;
// none crosses a field separator. First the longest that overlap none
// before them, then the rest, longest first (ties in the text's order): a
// search measures how rare the first few are, and pieces apart from each
// other narrow its candidates down far more than overlapping ones.
struct LongGram
{
    std::u32string text;
    std::size_t at;
    bool overlaps(const LongGram &o) const { return at < o.at + o.text.size() && o.at < at + text.size(); }
};
std::vector<LongGram> long_grams(std::u32string_view folded);

// The index token of a long gram's bucket.
std::string long_gram_token(std::u32string_view gram);

// The space-separated tokens of a folded haystack (UTF-8), for the index.
std::string long_gram_tokens(std::string_view haystack);

} // namespace parvellan::sqlite
