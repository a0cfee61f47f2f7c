// Navigation of the home screen, its outbound links and the configuration behind them.

#include "tests/support/AppHarness.h"

#include "platform/AppConfig.h"
#include "platform/Elements.h"
#include "platform/UrlOpener.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QTest>

#include <utility>

// Most slots click through a testkit::App and check which screens are shown, which addresses were
// opened or what text appears. The two about screens made late use shell::Application directly,
// because they must see it before layoutComplete() turns true. Slots with a matching _data
// function run once per row, fetching the columns by name. Configuration overrides are written
// before the App starts, and init() clears them again before the next slot or row.
class ShellTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // An empty override leaves the shipped values. Without it the malformed file or the
        // example mail address of one slot would reach the next.
        testkit::writeConfigOverride({});
    }

    void textPanelsOpenOverTheHomeScreen_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("panel");
        QTest::newRow("privacy") << "PrivacyBtn"
                                 << "PrivacyPanel";
        QTest::newRow("terms") << "TermsBtn"
                               << "TermsPanel";
    }
    void textPanelsOpenOverTheHomeScreen()
    {
        QFETCH(QString, button);
        QFETCH(QString, panel);
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.shown("IndexCanvas"));
        QVERIFY(!app.shown(panel));
        QVERIFY(app.click(button));
        QVERIFY(app.shown(panel));
        // The panel lies over the home screen and does not replace it, so both count as shown.
        QVERIFY(app.shown("IndexCanvas"));
        // Several screens have a button named BackBtn, so the search is limited to this panel.
        QVERIFY(app.click("BackBtn", app.item(panel)));
        QVERIFY(!app.shown(panel));
        QVERIFY(app.shown("IndexCanvas"));
    }

    // The register's screens, hidden at launch, are made once the first frame is up, without
    // being asked for; a tap on the home screen before that still opens its screen.
    void hiddenScreensAreMadeAfterTheFirstFrame()
    {
        shell::Application app;
        QVERIFY(app.start());
        QQuickWindow *window = app.window();
        bool framed = false, completeAtFirstFrame = false;
        // Connected after start(), when the window exists, and before the event loop runs, so the
        // first frame is not missed. With window as context the lambda runs on the window's
        // thread, even where a render thread emits the signal.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            // exchange returns the old value: false on the first frame, which records the state,
            // and true on later ones, which leave it alone.
            if (!std::exchange(framed, true))
                completeAtFirstFrame = app.layoutComplete();
        });
        QTRY_VERIFY(framed);
        // The first frame must not have waited for the hidden screens to be made.
        QVERIFY(!completeAtFirstFrame);
        QTRY_VERIFY(app.layoutComplete());
        for (const char *name : {"MainCanvas", "AddRentTyrantCanvas", "ZodiacBackBtn", "RatBtn", "ScrollerContent"})
            QVERIFY2(platform::findElement(window, QLatin1String(name)), name);
        // Looked up inside ContentPanel, so a TitleLBL elsewhere cannot satisfy the check.
        QVERIFY(platform::findElement(platform::findElement(window, QStringLiteral("ContentPanel")),
                                      QStringLiteral("TitleLBL")));
    }
    void aTapBeforeTheScreensAreMadeOpensItsScreen_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("inside");
        QTest::newRow("report") << "ReportBtn"
                                << "AddRentTyrantCanvas"
                                << "BackBtn";
        QTest::newRow("signs") << "ZodiacBtn"
                               << "ZodiacPanel"
                               << "ZodiacBackBtn";
    }
    void aTapBeforeTheScreensAreMadeOpensItsScreen()
    {
        QFETCH(QString, button);
        QFETCH(QString, screen);
        QFETCH(QString, inside);
        shell::Application app;
        QVERIFY(app.start());
        // Needed for the case to mean anything: no events have been processed since start(), so
        // the hidden screens do not exist yet.
        QVERIFY(!app.layoutComplete());
        // Emits the button's signal directly. A simulated mouse click could process events, and
        // the screens might then be made before the tap arrives.
        QVERIFY(QMetaObject::invokeMethod(platform::findElement(app.window(), button), "clicked"));
        // True as soon as the signal returns: the tap itself has the remaining screens made and
        // does not wait for the deferred work.
        QVERIFY(app.layoutComplete());
        QQuickItem *opened = platform::findElement(app.window(), screen);
        QVERIFY(opened && opened->isVisible());
        // The screen must hold its contents, not merely be visible as an empty item.
        QVERIFY(platform::isShown(platform::findElement(opened, inside)));
    }

    void signPanelAndReadingNavigation()
    {
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.shown("ZodiacPanel"));
        QVERIFY(app.click("TigerBtn"));
        QVERIFY(app.shown("ContentPanel"));

        // Scrolled down, then back: the next reading starts at the top again.
        QQuickItem *bar = app.item("ContentScrollbar");
        QVERIFY(app.drag(app.item("ContentScrollView"), -400));
        // A scroll value of 1.0 is the top, so a value below 0.99 shows that the drag really moved
        // the reading and the later check has something to prove.
        QTRY_VERIFY(platform::scrollValue(bar) < 0.99);
        QVERIFY(app.click("BackBtn", app.item("ContentPanel")));
        QVERIFY(!app.shown("ContentPanel"));
        QVERIFY(app.shown("ZodiacPanel"));
        // The position is put back when the reading closes, so it is already 1.0 before another
        // sign is opened.
        QCOMPARE(platform::scrollValue(bar), 1.0);

        QVERIFY(app.click("ZodiacBackBtn"));
        QVERIFY(!app.shown("ZodiacPanel"));
        QVERIFY(app.shown("IndexCanvas"));
    }

    void outboundLinks_data()
    {
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("store");
        QTest::newRow("shipped") << QByteArray()
                                 << "mailto:feedback@parvellan.app?subject=Parvellan%20Application&body="
                                 << "https://apps.parvellan.app/store/parvellan";
        // The override wins key by key; what it does not name stays as shipped.
        QTest::newRow("override") << QByteArray(R"({"feedbackMail": "ops@example.org"})")
                                  << "mailto:ops@example.org?subject=Parvellan%20Application&body="
                                  << "https://apps.parvellan.app/store/parvellan";
    }
    void outboundLinks()
    {
        // "override" is a keyword only after a member function's declarator, so it can name a
        // variable and a test column.
        QFETCH(QByteArray, override);
        QFETCH(QString, mail);
        QFETCH(QString, store);
        testkit::writeConfigOverride(override);
        // Made before the App and alive until the end of the slot, so it records both clicks
        // below.
        testkit::OpenedAddresses opened;
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("SendEmail"));
        QVERIFY(app.click("CommentBtn"));
        // The list follows the order of the clicks: mail first, store second.
        QCOMPARE(opened.urls.size(), 2);
        // Fully encoded, because the default form of toString() would show %20 as a space and hide
        // whether the subject was escaped.
        QCOMPARE(opened.urls[0].toString(QUrl::FullyEncoded), mail);
        QCOMPARE(opened.urls[1].toString(), store);
    }

    void brokenConfigurationIsReportedAndTheAlmanacWorks()
    {
        // The expectation must be set before the warning is given, and Qt Test fails the slot if
        // the message never comes. The malformed file is soon replaced, so it has to be read
        // before that.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("configuration file .*parvellan.json is malformed"));
        testkit::writeConfigOverride("{ not json");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"storeListing\" must be a text"));
        testkit::writeConfigOverride(R"({"storeListing": 7})");
        // Read only for the warning about the wrong type; the value returned is not checked.
        platform::AppConfig::current().text(platform::Setting::StoreListing);

        // Starts with the wrongly typed setting still in place: a bad store address must not keep
        // the readings from opening.
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.click("PigBtn"));
        QCOMPARE(app.text("TitleLBL", app.item("ContentPanel")), QString("Pig"));
    }

    void escapeUrl_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("space") << "Parvellan Application"
                               << "Parvellan%20Application";
        QTest::newRow("empty") << ""
                               << "";
        // Form decoding reads a bare plus as a space, so a real plus has to be written %2B.
        QTest::newRow("plus stays escaped") << "a+b"
                                            << "a%2Bb";
        // All four separators are escaped, so the result can stand as a single value in a query
        // without ending it early.
        QTest::newRow("reserved") << "a&b=c?d/e"
                                  << "a%26b%3Dc%3Fd%2Fe";
        // Escaped byte by byte in UTF-8: each of the two characters takes three bytes, which gives
        // six escapes.
        QTest::newRow("Chinese") << "黑店"
                                 << "%E9%BB%91%E5%BA%97";
    }
    void escapeUrl()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(platform::MyEscapeURL(in), out);
    }
};

PARVELLAN_UI_TEST_MAIN(ShellTest)
#include "tst_shell.moc"
