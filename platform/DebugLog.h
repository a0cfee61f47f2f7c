#pragma once
// The debug log: one logging category per area, so a deployment can switch areas on and off
// with QT_LOGGING_RULES and QT_MESSAGE_PATTERN can show where a line came from.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcAlmanac)
Q_DECLARE_LOGGING_CATEGORY(lcRegister)
Q_DECLARE_LOGGING_CATEGORY(lcAds)

// A debug line of plain text: its parts written as they are, without quotes or spaces
// between them. Like any qCDebug, nothing of it is built while its category is off.
#define PARVELLAN_DEBUG(category) qCDebug(category).noquote().nospace()
// The same for a failure: a request that failed, a layout or a configuration that lacks
// something, work that could not start. Warnings stay on when traces are switched off
// ("parvellan.*.debug=false").
#define PARVELLAN_WARNING(category) qCWarning(category).noquote().nospace()
