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

    // Loads the layout; false (and the reason on the log) when it cannot be loaded. Screens
    // hidden at launch are made once the first frame is shown, not before start() returns.
    bool start();
    // Whether those screens have been made yet.
    bool layoutComplete() const;
    // Makes them now, if they are not there yet.
    void completeLayout();

    QQmlApplicationEngine &engine() { return m_engine; }
    QQuickWindow *window() const;

private:
    QQmlApplicationEngine m_engine;
};

} // namespace shell
