/*
 * Looks up the date on which a lunar year began and words it for the layout. The table has one
 * entry per Gregorian year, so a year's offset from the first is its index. The wording function
 * checks its text, asks the lookup for the date and fills the caller's pattern.
 */
#include "almanac/LunarNewYear.h"

#include <QLocale>

#include <array>

namespace almanac {

namespace {

struct Day
{
    int month;
    int day;
};

// The first day of the first lunar month, by Gregorian year from 1936 (China Standard Time),
// as the published tables give it.
// clang-format off
constexpr std::array<Day, kLastLunarNewYear - kFirstLunarNewYear + 1> kNewYear{{
    {1, 24}, {2, 11}, {1, 31}, {2, 19}, {2, 8},  {1, 27}, {2, 15}, {2, 5},  {1, 25}, {2, 13}, // 1936-1945
    {2, 2},  {1, 22}, {2, 10}, {1, 29}, {2, 17}, {2, 6},  {1, 27}, {2, 14}, {2, 3},  {1, 24}, // 1946-1955
    {2, 12}, {1, 31}, {2, 18}, {2, 8},  {1, 28}, {2, 15}, {2, 5},  {1, 25}, {2, 13}, {2, 2},  // 1956-1965
    {1, 21}, {2, 9},  {1, 30}, {2, 17}, {2, 6},  {1, 27}, {2, 15}, {2, 3},  {1, 23}, {2, 11}, // 1966-1975
    {1, 31}, {2, 18}, {2, 7},  {1, 28}, {2, 16}, {2, 5},  {1, 25}, {2, 13}, {2, 2},  {2, 20}, // 1976-1985
    {2, 9},  {1, 29}, {2, 17}, {2, 6},  {1, 27}, {2, 15}, {2, 4},  {1, 23}, {2, 10}, {1, 31}, // 1986-1995
    {2, 19}, {2, 7},  {1, 28}, {2, 16}, {2, 5},  {1, 24}, {2, 12}, {2, 1},  {1, 22}, {2, 9},  // 1996-2005
    {1, 29}, {2, 18}, {2, 7},  {1, 26}, {2, 14}, {2, 3},  {1, 23}, {2, 10}, {1, 31}, {2, 19}, // 2006-2015
    {2, 8},  {1, 28}, {2, 16}, {2, 5},  {1, 25}, {2, 12}, {2, 1},                             // 2016-2022
}};
// clang-format on

} // namespace

std::optional<QDate> lunarNewYear(int year)
{
    if (year < kFirstLunarNewYear || year > kLastLunarNewYear)
        return std::nullopt;
    // 1990 gives index 54, the entry {1, 27}, so 27 January. The range check above keeps the index
    // inside the table.
    const Day &d = kNewYear[static_cast<std::size_t>(year - kFirstLunarNewYear)];
    return QDate(year, d.month, d.day);
}

QString LunarNewYear::sentence(const QString &yearText, const QString &pattern)
{
    bool ok = false;
    const int year = yearText.toInt(&ok);
    // Converting back to text turns away forms such as "+1990" or "01990", which toInt accepts.
    const std::optional<QDate> day = ok && QString::number(year) == yearText ? lunarNewYear(year) : std::nullopt;
    if (!day)
        return {};
    // Works on a copy, as replace() changes its string in place. The inserted digits and month
    // names hold no braces, so a later step cannot mistake them for a placeholder.
    return QString(pattern)
        .replace(QLatin1String("{year}"), QString::number(year))
        .replace(QLatin1String("{month}"), QString::number(day->month()))
        .replace(QLatin1String("{day}"), QString::number(day->day()))
        .replace(QLatin1String("{monthName}"), QLocale(QLocale::English).monthName(day->month()));
}

} // namespace almanac
