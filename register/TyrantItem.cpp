#include "register/TyrantItem.h"

namespace registry {

QString GetDataValue(const QString &data, const QString &index)
{
    const qsizetype p = data.indexOf(index);
    if (p < 0)
        return {};
    const QStringView rest = QStringView(data).mid(p + index.size());
    const qsizetype end = rest.indexOf(u"||");
    return (end < 0 ? rest : rest.left(end)).toString();
}

ParsedList splitList(const QString &body)
{
    ParsedList list;
    list.items = body.split(QStringLiteral(";;;"), Qt::KeepEmptyParts);
    list.tyrantItem.resize(static_cast<std::size_t>(list.items.size()));
    return list;
}

void fillItems(ParsedList &list)
{
    if (list.items.size() < 2)
        return;
    for (qsizetype i = 0; i + 1 < list.items.size(); ++i) {
        const QString &piece = list.items.at(i);
        TyrantItem item;
        item.TyrantNo = GetDataValue(piece, QStringLiteral("TyrantNo:"));
        item.TyrantName = GetDataValue(piece, QStringLiteral("TyrantName:"));
        item.TyrantID = GetDataValue(piece, QStringLiteral("TyrantID:"));
        item.TyrantYear = GetDataValue(piece, QStringLiteral("TyrantYear:"));
        item.TyrantEvent = GetDataValue(piece, QStringLiteral("TyrantEvent:"));
        item.EstablishedDate = GetDataValue(piece, QStringLiteral("EstablishedDate:"));
        item.EstablishedIP = GetDataValue(piece, QStringLiteral("EstablishedIP:"));
        item.Status = GetDataValue(piece, QStringLiteral("Status:"));
        list.tyrantItem[static_cast<std::size_t>(i)] = std::move(item);
    }
}

QString maskedIdentifier(const QString &id)
{
    switch (id.size()) {
    case 8:
        return id.left(4) + QStringLiteral("****");
    case 10:
        return id.left(6) + QStringLiteral("****");
    case 18:
        return id.left(10) + QStringLiteral("********");
    case 4:
        return id + QStringLiteral("****");
    default:
        return id + QStringLiteral("*****");
    }
}

QString shownDescription(const QString &event)
{
    return event.size() <= 150 ? event : event.left(90);
}

} // namespace registry
