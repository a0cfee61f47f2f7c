/*
 * Caches the application font's size in points and, as an event filter on the application object,
 * refreshes it and signals when a font change brings another size.
 */
#include "platform/PlatformFont.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>

namespace platform {

PlatformFont::PlatformFont(QObject *parent) : QObject(parent), m_pointSize(current())
{
    QCoreApplication::instance()->installEventFilter(this);
}

qreal PlatformFont::current()
{
    const QFont font = QGuiApplication::font();
    // pointSizeF() is -1 for a font set in pixels; 16 pixels then give 16 * 0.75 = 12 points.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
}

bool PlatformFont::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange) {
        if (const qreal now = current(); now != m_pointSize) {
            m_pointSize = now;
            emit changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
