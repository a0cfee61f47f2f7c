#include "register/TyrantItem.h"

#include "wire/protocol.h"

#include <algorithm>
#include <array>
#include <string_view>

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
    // As QString::split(";;;") with empty pieces kept, but looking for the separator by
    // its first character, which the processor finds many at a time.
    ParsedList list;
    const QStringView all(body);
    qsizetype start = 0;
    for (qsizetype i = all.indexOf(u';'); i >= 0;) {
        if (i + 2 < all.size() && all[i + 1] == u';' && all[i + 2] == u';') {
            list.items.append(all.sliced(start, i - start).toString());
            start = i + 3;
            i = all.indexOf(u';', start);
        } else {
            i = all.indexOf(u';', i + 1);
        }
    }
    list.items.append(all.sliced(start).toString());
    list.tyrantItem.resize(static_cast<std::size_t>(list.items.size()));
    return list;
}

namespace {

// The keys in the order the properties are set, each with the property it fills.
struct Key
{
    std::string_view text;
    QString TyrantItem::*property;
};
// clang-format off
constexpr std::array<Key, 8> kKeys{{
    {wire::key(wire::Key::TyrantNo), &TyrantItem::TyrantNo},
    {wire::key(wire::Key::TyrantName), &TyrantItem::TyrantName},
    {wire::key(wire::Key::TyrantID), &TyrantItem::TyrantID},
    {wire::key(wire::Key::TyrantYear), &TyrantItem::TyrantYear},
    {wire::key(wire::Key::TyrantEvent), &TyrantItem::TyrantEvent},
    {wire::key(wire::Key::EstablishedDate), &TyrantItem::EstablishedDate},
    {wire::key(wire::Key::EstablishedIP), &TyrantItem::EstablishedIP},
    {wire::key(wire::Key::Status), &TyrantItem::Status},
}};
// clang-format on

// The first letters of the keys (all ASCII): most characters of an entry are ruled out by
// one look-up.
constexpr std::array<bool, 128> kKeyStarts = [] {
    std::array<bool, 128> starts{};
    for (const Key &k : kKeys)
        starts[static_cast<unsigned char>(k.text.front())] = true;
    return starts;
}();

constexpr bool startsAKey(char16_t c) { return c < kKeyStarts.size() && kKeyStarts[c]; }

bool startsAt(QStringView text, qsizetype at, std::string_view key)
{
    if (text.size() - at < qsizetype(key.size()))
        return false;
    for (std::size_t k = 0; k < key.size(); ++k)
        if (text[at + qsizetype(k)] != QLatin1Char(key[k]))
            return false;
    return true;
}

// The first "||" at or after from, or -1.
qsizetype fieldEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = text.indexOf(u'|', from); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'|', i + 1))
        if (text[i + 1] == u'|')
            return i;
    return -1;
}

// GetDataValue for all eight keys in one pass over the entry instead of eight: the first
// position at which each key starts, then its value up to the next "||".
void fillEntry(QStringView piece, TyrantItem &item)
{
    std::array<qsizetype, kKeys.size()> at;
    at.fill(-1);
    std::size_t missing = kKeys.size();
    for (qsizetype i = 0; i < piece.size() && missing > 0; ++i) {
        const char16_t c = piece[i].unicode();
        if (!startsAKey(c))
            continue;
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            if (at[k] < 0 && startsAt(piece, i, kKeys[k].text)) {
                at[k] = i;
                --missing;
            }
        }
    }
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        if (at[k] < 0)
            continue;
        const qsizetype from = at[k] + qsizetype(kKeys[k].text.size());
        const qsizetype end = fieldEnd(piece, from);
        item.*(kKeys[k].property) = piece.sliced(from, (end < 0 ? piece.size() : end) - from).toString();
    }
}

} // namespace

void fillItems(ParsedList &list)
{
    if (list.items.size() < 2)
        return;
    for (qsizetype i = 0; i + 1 < list.items.size(); ++i) {
        TyrantItem item;
        fillEntry(list.items.at(i), item);
        list.tyrantItem[static_cast<std::size_t>(i)] = std::move(item);
    }
}

QString maskedIdentifier(const QString &id)
{
    struct MaskRow
    {
        qsizetype length; // of the whole identifier, in UTF-16 units
        qsizetype kept;   // leading units shown
        const char *stars;
    };
    // clang-format off
    static constexpr std::array<MaskRow, 4> kMasks{{
        {8, 4, "****"},
        {10, 6, "****"},
        {18, 10, "********"},
        {4, 4, "****"},
    }};
    // clang-format on
    for (const MaskRow &row : kMasks)
        if (id.size() == row.length)
            return id.left(row.kept) + QLatin1String(row.stars);
    return id + QLatin1String("*****");
}

QString shownDescription(const QString &event)
{
    return withoutBidiControls(event.size() <= 150 ? event : event.left(90));
}

QString shownName(const QString &name) { return boundedText(withoutBidiControls(name), wire::kNameLength.max); }

QString shownYear(const QString &year) { return boundedText(withoutBidiControls(year), wire::kYearDigits); }

QString shownIdentifier(const QString &id)
{
    // Cut, an identifier is longer than any the table masks, so it keeps "*****" after it.
    return maskedIdentifier(boundedText(withoutBidiControls(id), wire::kIdentLength.max));
}

QString withoutBidiControls(const QString &text)
{
    const auto isControl = [](QChar c) { return wire::isBidiControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString kept = text;
    kept.removeIf(isControl);
    return kept;
}

QString boundedText(const QString &text, std::size_t maxUnits)
{
    auto cut = qsizetype(maxUnits);
    if (text.size() <= cut)
        return text;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

} // namespace registry
