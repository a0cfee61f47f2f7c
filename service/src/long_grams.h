// The long grams of a text, for the index of them that both stores keep:
// every piece of four characters, and the pieces
// of five to kLongestGram characters whose two end pairs of characters both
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

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace parvellan {

inline constexpr std::size_t kLongestGram = 16;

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

// A long gram's bucket, below kLongGramBuckets, and its index token: four
// characters of [0-9a-z], which any tokenizer keeps whole.
inline constexpr std::uint32_t kLongGramBuckets = 36 * 36 * 36 * 36;
std::uint32_t long_gram_bucket(std::u32string_view gram);
std::string long_gram_token(std::u32string_view gram);
// The hash a long gram's bucket is taken from, for an index that keeps
// buckets of other pieces beside those of long grams.
std::uint64_t gram_hash(std::u32string_view gram);

// The distinct buckets of a folded haystack's long grams, ascending; and as
// space-separated tokens. Nothing for text that is not UTF-8.
std::vector<std::uint32_t> long_gram_buckets(std::string_view haystack);
std::string long_gram_tokens(std::string_view haystack);

// Which long grams of a search text an index lookup ANDs: of `grams`
// (long_grams(folded)), ranked rarest first by the store (`ranked`, their
// texts), the rarest, then the rarest of those that reach past the ones
// taken (a gram within another narrows nothing down), while rare_enough
// holds, at most `most` of them and none of a bucket taken before, and
// until `enough` says those taken narrow the candidates down far enough.
// Nothing means no long gram is rare: another plan is the better one.
std::vector<LongGram> rarest_long_grams(const std::vector<LongGram> &grams, const std::vector<std::u32string> &ranked,
                                        std::size_t most,
                                        const std::function<bool(const std::u32string &)> &rare_enough,
                                        const std::function<bool(const std::vector<LongGram> &)> &enough = {});

} // namespace parvellan
