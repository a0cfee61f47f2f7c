#pragma once
// The 2021 reading of every sign, built into the application and never edited.

#include <array>
#include <span>
#include <string_view>

namespace almanac {

// The Chinese reading's sections: general, work, wealth, love, health, special.
inline constexpr std::size_t kChineseSections = 6;

struct SignRow
{
    int cyclePosition;       // 0 = rat, the first year of the cycle (1936)
    std::u16string_view key; // what is stored under the "ZODIAC" setting
    const char *handler;     // the IndexScript handler that shows this sign
    std::u16string_view zhTitle;
    std::u16string_view enTitle;
    std::u16string_view goodStars;
    std::u16string_view badStars;
    std::array<std::u16string_view, kChineseSections> zh; // general, work, wealth, love, health, special
    std::array<std::u16string_view, 4> en;                // two to four paragraphs; unused ones are empty
    std::size_t enCount;
};

// The twelve rows in cycle order.
std::span<const SignRow, 12> signs();

// Lookups; nullptr when nothing matches.
const SignRow *signByKey(std::u16string_view key);
const SignRow *signByHandler(std::string_view handler);
const SignRow &signAt(int cyclePosition); // 0..11

} // namespace almanac
