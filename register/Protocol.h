#pragma once
// The register service's wire format: endpoint addresses, request fields in their order, and
// what an insert answer means.

#include "platform/HttpClient.h"

#include <QString>

namespace registry {

inline QString listAddress(const QString &DN) { return DN + QStringLiteral("/GetALLBlackShop_V1.php"); }
inline QString insertAddress(const QString &DN) { return DN + QStringLiteral("/InsertShopDetail.php"); }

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
