#pragma once
// One register entry as the service lists it, and the reading of a list body.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace registry {

struct TyrantItem
{
    QString TyrantNo;
    QString TyrantName;
    QString TyrantID;
    QString TyrantYear;
    QString TyrantEvent;
    QString EstablishedDate;
    QString EstablishedIP;
    QString Status;
};

// The value of the field whose key occurs first in data, up to the next "||" or the end of
// data; the empty text when the key does not occur at all.
QString GetDataValue(const QString &data, const QString &index);

// A list body split at every ";;;" (empty pieces kept). tyrantItem has a slot per piece;
// every piece but the last is parsed, the last slot stays empty: it is whatever follows the
// final separator, which the service never fills.
struct ParsedList
{
    QStringList items;
    std::vector<std::optional<TyrantItem>> tyrantItem;
};

// Parse steps 1 and 2: the pieces, and as many empty slots.
ParsedList splitList(const QString &body);
// Parse step 3: fills slots 0 to length-2.
void fillItems(ParsedList &list);
inline ParsedList parseList(const QString &body)
{
    ParsedList list = splitList(body);
    fillItems(list);
    return list;
}

// What a row shows of an entry. Direction controls are taken out of every text, so none can
// turn its neighbours or the identifier's stars round. A text longer than the service could
// have stored (the field rules) is cut there and ends in "…", so a row never lays out more
// than a real entry holds. Otherwise the identifier is masked by its length and the
// description cut when it is long.
QString shownName(const QString &name);
QString shownYear(const QString &year);
QString shownIdentifier(const QString &id);
QString shownDescription(const QString &event);

QString maskedIdentifier(const QString &id);
QString withoutBidiControls(const QString &text);
// The text if it has at most maxUnits UTF-16 units, else its first maxUnits (one fewer
// rather than half a surrogate pair) and "…".
QString boundedText(const QString &text, std::size_t maxUnits);

} // namespace registry
