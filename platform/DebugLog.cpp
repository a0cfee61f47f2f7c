/*
 * Defines the logging categories that the header declares, under the names that filter rules
 * match.
 */
#include "platform/DebugLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "parvellan.platform")
Q_LOGGING_CATEGORY(lcShell, "parvellan.shell")
Q_LOGGING_CATEGORY(lcAlmanac, "parvellan.almanac")
Q_LOGGING_CATEGORY(lcRegister, "parvellan.register")
Q_LOGGING_CATEGORY(lcAds, "parvellan.ads")
