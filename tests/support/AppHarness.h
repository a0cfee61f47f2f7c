#pragma once
// The real application, started offscreen in a sandbox of its own (settings and configuration
// in a temporary folder), driven with real mouse and touch events as a user would.

#include "shell/Application.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QPointingDevice;

namespace testkit {

// Everything handed to the platform to open, in order.
class OpenedAddresses : public QObject
{
    Q_OBJECT
public:
    OpenedAddresses();
    ~OpenedAddresses() override;
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url);
};

// Call once at the top of main(), before the QGuiApplication exists: keeps settings and
// configuration of the run out of the user's folders, and installs ads that never fill.
void prepareProcess();
// The sandbox folder of this process (settings, configuration override).
QString sandbox();
// Writes the configuration override file with these contents (empty: removes it).
void writeConfigOverride(const QByteArray &json);
// Forgets what the app keeps across runs (the last sign), as on a fresh installation.
void clearSettings();

class App
{
public:
    App();
    ~App();

    // Starts the whole layout and waits for its first frame.
    bool start();
    QQuickWindow *window() const;
    QQmlApplicationEngine &engine() { return m_app->engine(); }

    // A named element (within another one when given), or nullptr with a warning.
    QQuickItem *item(const QString &name, const QQuickItem *within = nullptr) const;
    QString text(const QString &name, const QQuickItem *within = nullptr) const;
    bool shown(const QString &name) const;

    // The input helpers return false, having said why in a warning, when the element could
    // not be used as a user would; call them inside QVERIFY so that the test ends there
    // instead of carrying on against a screen it never reached.

    // A real click at the element's centre, when it is shown and enabled.
    [[nodiscard]] bool click(QQuickItem *element);
    [[nodiscard]] bool click(const QString &name, const QQuickItem *within = nullptr)
    {
        return click(item(name, within));
    }

    // A finger drag inside the element, by dy scene pixels (negative: upwards), in steps.
    [[nodiscard]] bool drag(QQuickItem *element, double dy, int steps = 12, bool release = true);

    // A finger pulling the element (a Flickable) by dy and resting before it lets go, so that
    // the content does not fling on and bounce past its end a second time; back once the
    // content has come to rest.
    [[nodiscard]] bool pull(QQuickItem *element, double dy);

    // Taps the field and types the keys (Latin-1 only: there is no input method here).
    [[nodiscard]] bool type(QQuickItem *field, const QString &keys);

    // Saves what is drawn as <build>/screenshots/<name>.png.
    QImage screenshot(const QString &name);

private:
    std::unique_ptr<shell::Application> m_app;
    QPointingDevice *m_touch = nullptr;
};

} // namespace testkit

// The main() of a UI test: the process is prepared before the application object exists.
#define PARVELLAN_UI_TEST_MAIN(TestObject)    \
    int main(int argc, char *argv[])          \
    {                                         \
        testkit::prepareProcess();            \
        QGuiApplication app(argc, argv);      \
        shell::Application::setIdentity();    \
        TestObject tc;                        \
        return QTest::qExec(&tc, argc, argv); \
    }
