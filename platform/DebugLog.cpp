#include "platform/DebugLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "parvellan.platform")
Q_LOGGING_CATEGORY(lcShell, "parvellan.shell")
Q_LOGGING_CATEGORY(lcAlmanac, "parvellan.almanac")
Q_LOGGING_CATEGORY(lcRegister, "parvellan.register")
Q_LOGGING_CATEGORY(lcAds, "parvellan.ads")

namespace platform {

void debugLog(const QLoggingCategory &category, const QString &text)
{
    if (category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << text;
}

} // namespace platform
