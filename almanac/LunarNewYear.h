#pragma once
// The day each lunar year began, for the birth years the selector knows: someone born in
// January or February before that day has the previous year's sign.

#include <QDate>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace almanac {

inline constexpr int kFirstLunarNewYear = 1936;
inline constexpr int kLastLunarNewYear = 2022;

// The first day of the lunar year that begins in this Gregorian year; none outside
// 1936-2022.
std::optional<QDate> lunarNewYear(int year);

// The same for the layout, worded by the chrome's pattern in the language shown:
// "1990 年農曆新年：1 月 27 日", "Lunar New Year 1990: 27 January".
class LunarNewYear : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The pattern's {year}, {month}, {day} and {monthName} filled in; empty for a text that
    // is no year of the table.
    Q_INVOKABLE static QString sentence(const QString &yearText, const QString &pattern);
};

} // namespace almanac
