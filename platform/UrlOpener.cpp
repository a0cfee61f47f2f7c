/*
 * Hands links to the desktop service and escapes text to be put in them; only an address's scheme
 * goes to the debug log.
 */
#include "platform/UrlOpener.h"

#include "platform/DebugLog.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool openAddress(const QString &address)
{
    PARVELLAN_DEBUG(lcPlatform) << "opening " << QUrl(address).scheme();
    const bool opened = QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
    if (!opened)
        PARVELLAN_DEBUG(lcPlatform) << "nothing on this device opened the " << QUrl(address).scheme() << " address";
    return opened;
}

QString shownAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (url.scheme() == QLatin1String("mailto"))
        return url.path();
    return address;
}

QString MyEscapeURL(const QString &text)
{
    QByteArray escaped = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    // A plus in the text is already %2B here, so both replacements touch only spaces: "a+b c"
    // gives a%2Bb c, then a%2Bb+c, then a%2Bb%20c.
    escaped.replace(' ', '+');
    escaped.replace("+", "%20");
    return QString::fromLatin1(escaped);
}

} // namespace platform
