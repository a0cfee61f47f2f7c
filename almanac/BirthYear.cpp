/*
 * Builds the year list and turns a year's text into a sign by its place in the twelve-year cycle.
 */
#include "almanac/BirthYear.h"

namespace almanac {

QStringList birthYearOptions()
{
    QStringList years;
    years.reserve(kNewestOfferedYear - kOldestOfferedYear + 1);
    for (int year = kNewestOfferedYear; year >= kOldestOfferedYear; --year)
        years.append(QString::number(year));
    return years;
}

const SignRow *signForYearText(const QString &text)
{
    bool ok = false;
    const int year = text.toInt(&ok);
    // The round trip rejects "+1984", " 1984", "01984" and the like.
    if (!ok || QString::number(year) != text || year < kCycleStartYear || year > kLastRecognisedYear)
        return nullptr;
    // 1984 gives 48 % 12 = 0, the rat; 2021 gives 85 % 12 = 1, the ox.
    return &signAt((year - kCycleStartYear) % 12);
}

} // namespace almanac
