// The back key and Escape in the real layout: each closes the topmost thing as its own
// close button does, and on the home screen the key is left to the platform.

#include "tests/support/AccessibleTree.h"
#include "tests/support/AppHarness.h"
#include "tests/support/Configs.h"

#include "platform/DesktopAds.h"
#include "platform/Elements.h"
#include "register/MainCanvasScript.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QQuickWindow>
#include <QTest>

namespace {

// Clicks the shown element of that name (names recur on several screens).
[[nodiscard]] bool tap(testkit::App &app, const QString &name)
{
    if (QQuickItem *item = testkit::shownNamed(app.window(), name))
        return app.click(item);
    qWarning("%s is not shown", qPrintable(name));
    return false;
}

// A key press and release as the platform sends them; whether the layout took each.
std::pair<bool, bool> sendKey(QQuickWindow *window, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &press);
    QGuiApplication::sendEvent(window, &release);
    QCoreApplication::processEvents();
    return {press.isAccepted(), release.isAccepted()};
}

} // namespace

class BackKeyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testkit::enableAccessibility(); }
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        testkit::clearSettings();
        registry::MainCanvasScript::NeedRefresh = true;
    }
    void cleanup()
    {
        testkit::writeConfigOverride({});
        platform::setAdBackend(nullptr);
    }

    void closesTheTopmost_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("taps");  // what the user opened, in order
        QTest::addColumn<bool>("launchAd");     // the launch ad then comes over it
        QTest::addColumn<QStringList>("shown"); // after one press of the key
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<bool>("taken"); // false: left to the platform (leaves the app)

        const QStringList home{"IndexCanvas"};
        for (const Qt::Key key : {Qt::Key_Back, Qt::Key_Escape}) {
            const QString k = key == Qt::Key_Back ? QStringLiteral("back") : QStringLiteral("escape");
            auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(k + QStringLiteral(": ") + QLatin1String(name)));
            };
            *row("home") << int(key) << QStringList{} << false << home << QStringList{} << false;
            *row("signs") << int(key) << QStringList{"ZodiacBtn"} << false << home << QStringList{"ZodiacPanel"}
                          << true;
            *row("reading") << int(key) << QStringList{"ZodiacBtn", "RatBtn"} << false << QStringList{"ZodiacPanel"}
                            << QStringList{"ContentPanel"} << true;
            *row("privacy") << int(key) << QStringList{"PrivacyBtn"} << false << home << QStringList{"PrivacyPanel"}
                            << true;
            *row("terms") << int(key) << QStringList{"TermsBtn"} << false << home << QStringList{"TermsPanel"} << true;
            *row("list") << int(key) << QStringList{"FindBtn"} << false << home << QStringList{"MainCanvas"} << true;
            // The form's own back button goes home, not to the list.
            *row("form") << int(key) << QStringList{"FindBtn", "CreateBtn"} << false << home
                         << QStringList{"AddRentTyrantCanvas", "MainCanvas"} << true;
            // While a field is being typed in, the key still closes the form.
            *row("typing in the form") << int(key) << QStringList{"ReportBtn", "TyrantNameInput"} << false << home
                                       << QStringList{"AddRentTyrantCanvas"} << true;
            *row("confirmation") << int(key) << QStringList{"ReportBtn", "<fill>", "AddBtn"} << false
                                 << QStringList{"AddRentTyrantCanvas"} << QStringList{"ConfirmPanel"} << true;
        }
        // Slow (the ad comes five seconds after launch), and the same path for both keys.
        QTest::newRow("back: launch ad over the reading")
            << int(Qt::Key_Back) << QStringList{"ZodiacBtn", "RatBtn"} << true << QStringList{"ContentPanel"}
            << QStringList{"InterstitialAdView"} << true;
    }
    void closesTheTopmost()
    {
        QFETCH(int, key);
        QFETCH(QStringList, taps);
        QFETCH(bool, launchAd);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(bool, taken);
        testkit::writeConfigOverride(launchAd ? testkit::withLaunchAd(testkit::unreachableServiceConfig())
                                              : testkit::unreachableServiceConfig());
        if (launchAd)
            platform::setAdBackend(std::make_shared<platform::DesktopAdBackend>());
        testkit::App app;
        QVERIFY(app.start());
        for (const QString &name : taps) {
            if (name == QLatin1String("<fill>")) {
                app.item("TyrantNameInput")->setProperty("text", QStringLiteral("Lucky Dragon"));
                app.item("TyrantIDInput")->setProperty("text", QStringLiteral("AB123456"));
                app.item("TyrantEventInput")
                    ->setProperty("text", QStringLiteral("Charged twice and refused a refund."));
                continue;
            }
            QVERIFY2(tap(app, name), qPrintable(name));
        }
        if (!hidden.isEmpty() && !launchAd)
            QVERIFY2(app.shown(hidden.first()), qPrintable(hidden.first() + QStringLiteral(" was not opened")));
        if (launchAd)
            QTRY_VERIFY_WITH_TIMEOUT(platform::findElement(app.window(), "InterstitialAdView"), 15000);

        const auto [pressTaken, releaseTaken] = sendKey(app.window(), Qt::Key(key));
        QCOMPARE(pressTaken, taken);
        QCOMPARE(releaseTaken, taken);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QString &name : shown)
            QVERIFY2(app.shown(name), qPrintable(name + QStringLiteral(" should be shown")));
        for (const QString &name : hidden) {
            QQuickItem *item = platform::findElement(app.window(), name);
            QVERIFY2(!item || !item->isVisible(), qPrintable(name + QStringLiteral(" should be closed")));
        }
    }

    // An open dropdown list is the topmost thing: the key closes it, and the next one the form.
    void closesAnOpenDropdownFirst()
    {
        testkit::writeConfigOverride(testkit::unreachableServiceConfig());
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(tap(app, "ReportBtn"));
        QQuickItem *years = app.item("TyrantYearDropdown");
        QObject *list = years->property("popup").value<QObject *>();
        QVERIFY(app.click(years));
        QTRY_VERIFY(list->property("opened").toBool());
        QVERIFY(sendKey(app.window(), Qt::Key_Escape).first);
        QTRY_VERIFY(!list->property("visible").toBool());
        QVERIFY(app.shown("AddRentTyrantCanvas"));
        QVERIFY(sendKey(app.window(), Qt::Key_Escape).first);
        QVERIFY(!app.shown("AddRentTyrantCanvas"));
        QVERIFY(app.shown("IndexCanvas"));
    }

    // Reopened after the back key cancelled its question, the form asks nothing.
    void cancelledQuestionStaysClosed()
    {
        testkit::writeConfigOverride(testkit::unreachableServiceConfig());
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(tap(app, "ReportBtn"));
        app.item("TyrantNameInput")->setProperty("text", QStringLiteral("Lucky Dragon"));
        app.item("TyrantIDInput")->setProperty("text", QStringLiteral("AB123456"));
        app.item("TyrantEventInput")->setProperty("text", QStringLiteral("Charged twice and refused a refund."));
        QVERIFY(tap(app, "AddBtn"));
        QVERIFY(app.shown("ConfirmPanel"));
        QVERIFY(sendKey(app.window(), Qt::Key_Back).first);
        QVERIFY(sendKey(app.window(), Qt::Key_Back).first);
        QVERIFY(app.shown("IndexCanvas"));
        QVERIFY(!registry::MainCanvasScript::NeedRefresh);
        QVERIFY(tap(app, "ReportBtn"));
        QVERIFY(app.shown("AddRentTyrantCanvas"));
        QVERIFY(!app.shown("ConfirmPanel"));
    }
};

PARVELLAN_UI_TEST_MAIN(BackKeyTest)
#include "tst_backkey.moc"
