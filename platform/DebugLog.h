#pragma once
// The debug log: one line of plain text per message, one logging category per area,
// so a deployment can switch areas on and off with QT_LOGGING_RULES.

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcAlmanac)
Q_DECLARE_LOGGING_CATEGORY(lcRegister)
Q_DECLARE_LOGGING_CATEGORY(lcAds)

namespace platform {

// Writes text as it is: no quotes, no escaping, one line.
void debugLog(const QLoggingCategory &category, const QString &text);
inline void debugLog(const QLoggingCategory &(*category)(), const QString &text) { debugLog(category(), text); }

} // namespace platform
