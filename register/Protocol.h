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

platform::FormFields listForm(const QString &searchText, int currentPage, const QString &passCode);
platform::FormFields insertForm(const QString &name, const QString &id, const QString &event,
                                const QString &year, const QString &passCode);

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
