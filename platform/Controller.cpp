/*
 * Turns the visibility of one screen into the created, started and becameVisible calls that
 * subclasses override. componentComplete() settles the screen and runs created(); after that,
 * visibility changes lead to shown(), or to the end of the routines when the screen hides.
 * element() searches the screen first and then the whole layout from layoutRoot().
 */
#include "platform/Controller.h"

#include "platform/DebugLog.h"
#include "platform/Elements.h"

#include <QQuickWindow>

namespace platform {

Controller::Controller(QObject *parent) : QObject(parent) {}

Controller::~Controller() = default;

void Controller::setScreen(QQuickItem *screen)
{
    if (m_screen == screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (m_screen)
        connect(m_screen, &QQuickItem::visibleChanged, this, &Controller::onScreenVisibility);
    emit screenChanged();
}

void Controller::componentComplete()
{
    // A screen set explicitly wins over the parent item.
    if (!m_screen)
        setScreen(qobject_cast<QQuickItem *>(parent()));
    if (!m_screen)
        PARVELLAN_WARNING(lcPlatform) << metaObject()->className() << " is not attached to a screen";
    m_complete = true;
    created();
    // At launch every controller is created before any of them starts.
    m_wasShown = m_screen && m_screen->isVisible();
    if (m_wasShown)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The screen may have been hidden before this queued call runs; started() then
                // waits for the next showing.
                if (m_screen && m_screen->isVisible())
                    shown();
            },
            Qt::QueuedConnection);
}

void Controller::onScreenVisibility()
{
    // Changes during loading are ignored; componentComplete() reads the state itself once
    // created() has run.
    if (!m_complete)
        return;
    const bool visible = m_screen && m_screen->isVisible();
    if (visible == m_wasShown)
        return;
    m_wasShown = visible;
    if (visible)
        shown();
    else
        m_routines.endAll();
}

void Controller::shown()
{
    // On the first showing becameVisible() runs before started(), so an override must not rely on
    // what started() sets up.
    becameVisible();
    if (!m_started) {
        m_started = true;
        started();
    }
}

QObject *Controller::layoutRoot() const
{
    // The window holds every screen; before the layout is shown, the top of the object tree.
    if (m_screen && m_screen->window())
        return m_screen->window();
    QObject *top = m_screen ? static_cast<QObject *>(m_screen.data()) : parent();
    while (top && top->parent())
        top = top->parent();
    return top;
}

QQuickItem *Controller::element(const char *name) const
{
    const QString n = QLatin1String(name);
    QQuickItem *found = findElement(m_screen, n);
    if (!found)
        found = findElement(layoutRoot(), n);
    if (!found)
        PARVELLAN_WARNING(lcPlatform) << metaObject()->className() << ": the layout has no element " << n;
    return found;
}

QQuickItem *Controller::layoutElement(const char *name) const
{
    const QString n = QLatin1String(name);
    QQuickItem *found = findElement(layoutRoot(), n);
    if (!found)
        PARVELLAN_WARNING(lcPlatform) << metaObject()->className() << ": the layout has no screen " << n;
    return found;
}

void Controller::completeLayout() const
{
    // A root without this function is left alone; the lookup needs the full signature, while the
    // call takes the bare name.
    if (QObject *root = layoutRoot(); root && root->metaObject()->indexOfMethod("completeLayout()") >= 0)
        QMetaObject::invokeMethod(root, "completeLayout");
}

} // namespace platform
