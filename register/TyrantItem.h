#pragma once
// One register entry as the service lists it, and the reading of a list body.

#include <QString>
#include <QStringList>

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

// What a row shows of an entry: the identifier masked by its length, the description cut
// when it is long.
QString maskedIdentifier(const QString &id);
QString shownDescription(const QString &event);

} // namespace registry
