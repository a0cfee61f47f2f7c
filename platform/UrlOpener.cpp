#include "platform/UrlOpener.h"

#include "platform/DebugLog.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

void openAddress(const QString &address)
{
    PARVELLAN_DEBUG(lcPlatform) << "opening " << QUrl(address).scheme();
    QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

QString MyEscapeURL(const QString &text)
{
    QByteArray escaped = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    escaped.replace(' ', '+');
    escaped.replace("+", "%20");
    return QString::fromLatin1(escaped);
}

} // namespace platform
