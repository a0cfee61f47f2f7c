// How many candidates a search of long text may check on its rarest
// pieces before the store's plain plan answers instead, the same in both
// stores: a few times what a page usually needs (measured: about 2.5
// candidates a match for "rude price"), and a millisecond or two of
// checking at most.
#pragma once

#include <cstdint>

namespace parvellan {

inline constexpr std::int64_t kChecksPerRequest = 500;
inline constexpr std::int64_t kChecksPerRow = 10;

// For a page whose last row is `rows_through_page` matches deep.
constexpr std::int64_t candidate_allowance(std::int64_t rows_through_page)
{
    return kChecksPerRequest + kChecksPerRow * rows_through_page;
}

} // namespace parvellan
