#include "tests/support/AppHarness.h"
#include "tests/support/RecordingAds.h"

#include "platform/AppConfig.h"
#include "platform/Elements.h"
#include "platform/SettingsStore.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace testkit {

namespace {
QTemporaryDir *sandboxDir = nullptr;
}

OpenedAddresses::OpenedAddresses()
{
    for (const char *scheme : {"mailto", "http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
}

OpenedAddresses::~OpenedAddresses()
{
    for (const char *scheme : {"mailto", "http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void OpenedAddresses::open(const QUrl &url) { urls.append(url); }

void prepareProcess()
{
    sandboxDir = new QTemporaryDir; // lives as long as the process
    qputenv("XDG_CONFIG_HOME", sandboxDir->path().toUtf8());
    qputenv("XDG_DATA_HOME", (sandboxDir->path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (sandboxDir->path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", sandboxDir->path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // A launch advertisement would cover the screen five seconds into every test: tests get
    // ads that never fill, unless they install a backend of their own.
    auto ads = std::make_shared<RecordingAdBackend>();
    ads->planBannerLoads({false, std::chrono::milliseconds(0)});
    ads->planInterstitialLoads({false, std::chrono::milliseconds(0)});
    platform::setAdBackend(ads);
}

QString sandbox() { return sandboxDir ? sandboxDir->path() : QString(); }

void writeConfigOverride(const QByteArray &json)
{
    const QString path = platform::AppConfig::overridePath();
    if (json.isEmpty()) {
        QFile::remove(path);
    } else {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(json);
    }
    platform::AppConfig::reload();
}

void clearSettings() { QSettings(platform::SettingsStore::filePath(), QSettings::IniFormat).clear(); }

App::App() : m_app(std::make_unique<shell::Application>()) {}

App::~App()
{
    m_app.reset();
    // Deferred deletions of the layout run now, not in the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool App::start()
{
    if (!m_app->start())
        return false;
    QQuickWindow *w = window();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    // Start-up work runs in the first turn of the event loop, and the screens hidden at
    // launch are made once the first frame is up.
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([this] { return m_app->layoutComplete(); }, 5000)) {
        qWarning("the screens hidden at launch were never made");
        return false;
    }
    return true;
}

QQuickWindow *App::window() const { return m_app->window(); }

QQuickItem *App::item(const QString &name, const QQuickItem *within) const
{
    const QObject *root = within ? static_cast<const QObject *>(within) : window();
    QQuickItem *found = platform::findElement(root, name);
    if (!found)
        qWarning("no element named %s", qPrintable(name));
    return found;
}

QString App::text(const QString &name, const QQuickItem *within) const
{
    const QQuickItem *i = item(name, within);
    return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

bool App::shown(const QString &name) const
{
    const QQuickItem *i = item(name);
    return i && i->isVisible();
}

namespace {
// Why an element cannot be touched, or empty when it can.
QString untouchable(const QQuickItem *element)
{
    if (!element)
        return QStringLiteral("the element does not exist");
    if (!element->isVisible())
        return element->objectName() + QStringLiteral(" is not shown");
    if (!element->isEnabled())
        return element->objectName() + QStringLiteral(" is disabled");
    return {};
}

bool refuse(const QString &why)
{
    qWarning("%s", qPrintable(why));
    return false;
}
} // namespace

bool App::click(QQuickItem *element)
{
    if (const QString why = untouchable(element); !why.isEmpty())
        return refuse(QStringLiteral("cannot click: ") + why);
    const QPoint at = element->mapToScene(QPointF(element->width() / 2, element->height() / 2)).toPoint();
    // Whatever is on top at that point gets the click, as on a real screen.
    QTest::mouseClick(window(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    return true;
}

bool App::drag(QQuickItem *element, double dy, int steps, bool release)
{
    if (!element)
        return refuse(QStringLiteral("cannot drag: the element does not exist"));
    if (!m_touch)
        m_touch = QTest::createTouchDevice();
    QPointF from = element->mapToScene(QPointF(element->width() / 2, element->height() * (dy < 0 ? 0.8 : 0.2)));
    QTest::touchEvent(window(), m_touch).press(0, from.toPoint(), window());
    // The finger's pace, a frame a step: a flick takes its speed from the touch events'
    // timestamps, and steps with no time between them would be a fling at full speed.
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(16);
        QTest::touchEvent(window(), m_touch).move(0, (from + QPointF(0, dy * i / steps)).toPoint(), window());
    }
    if (release) {
        QTest::qWait(16);
        QTest::touchEvent(window(), m_touch).release(0, (from + QPointF(0, dy)).toPoint(), window());
    }
    QCoreApplication::processEvents();
    return true;
}

bool App::pull(QQuickItem *element, double dy)
{
    if (!element)
        return refuse(QStringLiteral("cannot pull: the element does not exist"));
    if (!m_touch)
        m_touch = QTest::createTouchDevice();
    const QPointF from = element->mapToScene(QPointF(element->width() / 2, element->height() * 0.9));
    QTest::touchEvent(window(), m_touch).press(0, from.toPoint(), window());
    for (int i = 1; i <= 20; ++i) {
        QTest::qWait(16); // the finger's pace, as in drag()
        QTest::touchEvent(window(), m_touch).move(0, (from + QPointF(0, dy * i / 20)).toPoint(), window());
    }
    // Resting: the flick reads no speed from a finger that stopped, so it does not fling on.
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(16);
        QTest::touchEvent(window(), m_touch).stationary(0);
    }
    QTest::touchEvent(window(), m_touch).release(0, (from + QPointF(0, dy)).toPoint(), window());
    // Let go past the end, the list springs back; what the gesture asks for is settled
    // once it is at rest, and the next pull starts from there.
    if (!QTest::qWaitFor([element] { return !element->property("moving").toBool(); }))
        return refuse(element->objectName() + QStringLiteral(" never came to rest after a pull"));
    return true;
}

bool App::type(QQuickItem *field, const QString &keys)
{
    if (!click(field))
        return false;
    if (!field->hasActiveFocus())
        return refuse(QStringLiteral("cannot type: ") + field->objectName() + QStringLiteral(" took no focus"));
    for (QChar c : keys)
        QTest::keyClick(window(), c.toLatin1());
    QCoreApplication::processEvents();
    return true;
}

QImage App::screenshot(const QString &name)
{
    QImage image = window()->grabWindow();
    QDir().mkpath(QStringLiteral(PARVELLAN_SCREENSHOT_DIR));
    image.save(QStringLiteral(PARVELLAN_SCREENSHOT_DIR "/%1.png").arg(name));
    return image;
}

} // namespace testkit
