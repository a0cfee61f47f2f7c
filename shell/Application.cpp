/*
 * Loads the QML layout into one engine and treats its first root object as the window. start()
 * reads the configuration before it loads anything. Until a load has produced a QQuickWindow root,
 * window() is null, so layoutComplete() answers false and completeLayout() does nothing.
 */
#include "shell/Application.h"

#include "platform/AppConfig.h"
#include "platform/DebugLog.h"
#include "platform/EditableTextAccess.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace shell {

QUrl Application::layoutUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Parvellan/Main.qml")); }

void Application::setIdentity()
{
    QGuiApplication::setOrganizationName(QStringLiteral("Parvellan"));
    QGuiApplication::setApplicationName(QStringLiteral("Parvellan"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parvellan"));
}

bool Application::start()
{
    // Read now, so that a broken configuration is reported at launch, not at first use.
    platform::AppConfig::current();
    platform::installEditableTextAccess();
    bool failed = false;
    QObject::connect(&m_engine, &QQmlApplicationEngine::objectCreationFailed, &m_engine, [&failed](const QUrl &url) {
        failed = true;
        PARVELLAN_WARNING(lcShell) << "the layout " << url.toString() << " could not be loaded";
    });
    m_engine.load(layoutUrl());
    // A root that is not a QQuickWindow loads without the failure signal, so the window is checked
    // as well.
    return !failed && window() != nullptr;
}

bool Application::layoutComplete() const
{
    const QQuickWindow *w = window();
    return w && w->property("layoutComplete").toBool();
}

// The layout's function is called by name, so renaming it in QML breaks this without a compile
// error.
void Application::completeLayout()
{
    if (QQuickWindow *w = window())
        QMetaObject::invokeMethod(w, "completeLayout");
}

QQuickWindow *Application::window() const
{
    const auto roots = m_engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

} // namespace shell
