/*
 * Finds a register screen by name in the window of a given item, takes the controller held by that
 * screen and calls its Open. When a link in that chain is missing, the call ends in a logged
 * warning and nothing opens.
 */
#include "register/RegisterEntrance.h"

#include "platform/DebugLog.h"
#include "platform/Elements.h"
#include "register/AddRentTyrantScript.h"
#include "register/MainCanvasScript.h"

#include <QQuickWindow>

namespace registry {

void RegisterEntrance::setFrom(QQuickItem *from)
{
    if (m_from == from)
        return;
    // The pointer clears itself when the item is destroyed, without emitting fromChanged.
    m_from = from;
    emit fromChanged();
}

template<typename Script>
Script *RegisterEntrance::controllerOf(const char *screenName) const
{
    QQuickWindow *window = m_from ? m_from->window() : nullptr;
    QQuickItem *screen = window ? platform::findElement(window, QLatin1String(screenName)) : nullptr;
    // The register's screens are made just after the first frame; a tap before that makes
    // them now.
    if (window && !screen && QMetaObject::invokeMethod(window, "completeLayout"))
        screen = platform::findElement(window, QLatin1String(screenName));
    // Only direct children are searched, so a controller nested deeper in the screen counts as
    // missing.
    Script *script = screen ? screen->findChild<Script *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!script)
        PARVELLAN_WARNING(lcRegister) << "the layout has no screen " << screenName << " with its controller";
    return script;
}

void RegisterEntrance::openList()
{
    if (auto script = controllerOf<MainCanvasScript>("MainCanvas"))
        script->Open();
}

void RegisterEntrance::openReport()
{
    if (auto script = controllerOf<AddRentTyrantScript>("AddRentTyrantCanvas"))
        script->Open();
}

} // namespace registry
