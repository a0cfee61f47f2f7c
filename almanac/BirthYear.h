#pragma once
// The birth-year selector: which years are offered and which sign a chosen year shows.

#include "almanac/ZodiacTable.h"

#include <QString>
#include <QStringList>

namespace almanac {

inline constexpr int kNewestOfferedYear = 2021; // offered newest first
inline constexpr int kOldestOfferedYear = 1936;
inline constexpr int kCycleStartYear = 1936; // a year of the rat
inline constexpr int kLastRecognisedYear = 2022;

QStringList birthYearOptions();

// The sign of a year written in decimal without leading zeros or spaces, for years from
// 1936 to 2022; nullptr for any other text.
const SignRow *signForYearText(const QString &text);

} // namespace almanac
