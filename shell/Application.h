#pragma once
// Starting the application: identity, configuration, and the layout. Kept out of main() so
// that tests and benchmarks start exactly what a user starts.

#include <QQmlApplicationEngine>
#include <QUrl>

class QQuickWindow;

namespace shell {

class Application
{
public:
    // The layout's root: the type Main of the Parvellan module.
    static QUrl layoutUrl();

    // Names under which settings and configuration are kept; call before anything reads them.
    static void setIdentity();

    // Loads the layout; false (and the reason on the log) when it cannot be loaded.
    bool start();

    QQmlApplicationEngine &engine() { return m_engine; }
    QQuickWindow *window() const;

private:
    QQmlApplicationEngine m_engine;
};

} // namespace shell
