#pragma once
// The register service's wire format: endpoint addresses, request fields in their order, and
// what an insert answer means.

#include "platform/HttpClient.h"
#include "wire/protocol.h"

#include <QLatin1String>
#include <QString>

#include <string_view>

namespace registry {

// A protocol word as Qt text; every word of the protocol is ASCII.
constexpr QLatin1String word(std::string_view w) { return QLatin1String(w.data(), qsizetype(w.size())); }

inline QString listAddress(const QString &DN) { return DN + word(wire::kListPath); }
inline QString insertAddress(const QString &DN) { return DN + word(wire::kInsertPath); }

// The longest answers the register can give, with room to spare; anything longer is not the
// register talking and is cut off as it arrives. A list page: the most entries a page
// holds, each with every field at its longest (a reported text at most three UTF-8 bytes
// per UTF-16 unit; the number, date, masked address and status the service writes itself
// allowed 64 bytes each), twice over. An insert answer is one short word.
constexpr qint64 listEntryLimit()
{
    qint64 bytes = qint64(wire::kEntryEnd.size());
    for (std::string_view key : wire::kEntryKeys)
        bytes += qint64(key.size() + wire::kFieldSeparator.size());
    bytes += 3 * qint64(wire::kNameLength.max + wire::kIdentLength.max + wire::kEventLength.max);
    bytes += qint64(wire::kYearDigits) + 4 * 64;
    return bytes;
}
inline constexpr qint64 kListAnswerLimit = 2 * qint64(wire::kMaxPageEntries) * listEntryLimit();
inline constexpr qint64 kInsertAnswerLimit = 4096;

platform::FormFields listForm(const QString &searchText, int currentPage, const QString &passCode);
platform::FormFields insertForm(const QString &name, const QString &id, const QString &event, const QString &year,
                                const QString &passCode);

enum class InsertOutcome {
    StoreFailure,
    Duplicate,
    Failure1,
    Failure2,
    TooFast,
    Added,
    DailyLimit,
    None,
};

// The first test that holds decides; only "ERROR" is compared without upper-casing.
InsertOutcome classifyInsertBody(const QString &body);

} // namespace registry
