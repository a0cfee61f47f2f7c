// The house ads of the desktop build, in the real layout: the banner beside the reading,
// the launch interstitial over everything, and what the configuration may hold.

#include "tests/support/AppHarness.h"

#include "platform/DesktopAds.h"
#include "platform/Elements.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QQuickWindow>
#include <QTest>

namespace {

// Also the address that the default configuration has to give its banner:
// bannerKeepsClearOfTheReading runs with an empty override and expects a tap to open it.
const QString kAddress = QStringLiteral("https://apps.parvellan.app/store/parvellan");

// Puts items with different parents into the same coordinates, so their edges can be compared. An
// item 50 by 30 at (10, 20) in a parent at (0, 100) gives a rectangle at (10, 120).
QRectF sceneRect(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// JSON written with single quotes, which read better inside C++ literals.
QByteArray json(QByteArray text) { return text.replace('\'', '"'); }

// Builds a configuration with a single ad and a banner that fills without delay, so that only the
// interstitial's timing and filling differ between callers.
QByteArray interstitialConfig(int delayMilliseconds, bool fills)
{
    QJsonObject houseAds{
        {"banner", QJsonObject{{"delayMilliseconds", 0}}},
        {"ads",
         QJsonArray{QJsonObject{{"textZh", "黑店名冊"},
                                {"textEn", "Shop Register"},
                                {"detailZh", "先查一查"},
                                {"detailEn", "Check first"},
                                {"address", kAddress}}}},
    };
    houseAds.insert("interstitial", QJsonObject{{"delayMilliseconds", delayMilliseconds}, {"fill", fills}});
    return QJsonDocument(QJsonObject{{"houseAds", houseAds}}).toJson();
}

} // namespace

// Runs the real desktop backend instead of a recorder, so the checks look at what appears in the
// window and at the addresses it opens.
class HouseAdsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        testkit::clearSettings();
        testkit::writeConfigOverride({});
        platform::setAdBackend(std::make_shared<platform::DesktopAdBackend>());
    }
    void cleanup() { platform::setAdBackend(nullptr); }

    void bannerKeepsClearOfTheReading()
    {
        // Collects the addresses the app opens, so that the test can compare them. It is declared
        // before the app and therefore outlives it.
        testkit::OpenedAddresses opened;
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *canvas = app.item("IndexCanvas");
        QQuickItem *reading = app.item("ContentScrollView");
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.click("DragonBtn"));

        QQuickItem *banner = app.item("BannerAdView");
        QVERIFY(banner && banner->isVisible());
        // Filling happens some time after the request, so this waits for it instead of checking
        // once.
        QTRY_VERIFY(banner->property("filled").toBool());
        const QRectF window(QPointF(0, 0), app.window()->size());
        QCOMPARE(sceneRect(banner).bottom(), window.bottom());
        QCOMPARE(sceneRect(banner).width(), window.width());
        QVERIFY(banner->height() >= 50);
        // The canvas keeps a strip as high as the banner free. Without it, the reading would run
        // on beneath the ad, which the next check would catch.
        QCOMPARE(canvas->property("bannerReserve").toReal(), banner->height());
        QVERIFY2(!sceneRect(banner).intersects(sceneRect(reading)), "the banner covers the reading");
        // Scrolled to its end, the reading's last line sits above the banner.
        platform::setScrollValue(app.item("ContentScrollbar"), 0.0);
        QVERIFY(sceneRect(app.item("ScrollerContent")).bottom() <= sceneRect(banner).top());
        app.screenshot("reading-with-banner");

        QVERIFY(app.click(banner));
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(kAddress)});

        QVERIFY(app.click("BackBtn", app.item("ContentPanel")));
        QVERIFY(!banner->isVisible());
        // Hiding the banner has to give its strip back: the reserve returns to 0 and the reading
        // reaches the bottom of the window again.
        QCOMPARE(canvas->property("bannerReserve").toReal(), 0.0);
        QCOMPARE(sceneRect(reading).bottom(), window.bottom());
    }

    void bannerWithoutAUnitStaysEmpty()
    {
        // Qt Test also fails a test when an ignored message does not arrive, so these lines check
        // the warnings as well as silence them. Both are registered before the app starts, because
        // the messages come during start-up.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"bannerAdUnit\" must be a text"));
        // An inventory that fills at once, so that only the missing unit keeps the slot empty;
        // the banner says so when it is loaded, at start-up.
        QJsonObject config = QJsonDocument::fromJson(interstitialConfig(0, true)).object();
        // A number where a text is required counts as no unit at all.
        config.insert("bannerAdUnit", 7);
        testkit::writeConfigOverride(QJsonDocument(config).toJson());
        QTest::ignoreMessage(QtWarningMsg, "banner has no unit identifier; nothing is requested");
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.click("HorseBtn"));
        QQuickItem *banner = app.item("BannerAdView");
        // The slot is shown and keeps its place clear of the reading even though no ad fills it.
        QVERIFY(banner->isVisible());
        QVERIFY(!banner->property("filled").toBool());
        QVERIFY(!sceneRect(banner).intersects(sceneRect(app.item("ContentScrollView"))));
    }

    void launchInterstitial_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("shown");
        // The app looks for the ad once, when its wait ends. A fill after 200 ms is there by then
        // and one after 8000 ms is not, so the wait has to lie between the two.
        QTest::newRow("filled in time") << interstitialConfig(200, true) << true;
        QTest::newRow("filled too late") << interstitialConfig(8000, true) << false;
    }
    void launchInterstitial()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, shown);
        testkit::writeConfigOverride(config);
        testkit::OpenedAddresses opened;
        testkit::App app;
        QVERIFY(app.start());
        // The user is reading when the ad comes.
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.click("SnakeBtn"));
        QTRY_VERIFY_WITH_TIMEOUT(!app.shown("AdReminderLBL"), 15000);
        // Lets events already queued run before the lookup, so that a view just being made is
        // found, and one wrongly made in the other row is noticed.
        QCoreApplication::processEvents();
        // Searched for from the window, since the ad lies over the whole app. Finding none is the
        // right result in the row that fills too late.
        QQuickItem *ad = platform::findElement(app.window(), "InterstitialAdView");
        QCOMPARE(ad != nullptr, shown);
        if (!shown)
            return;

        QCOMPARE(sceneRect(ad), QRectF(QPointF(0, 0), app.window()->size()));
        QQuickItem *close = app.item("InterstitialCloseBtn", ad);
        QVERIFY(close->width() >= 48 && close->height() >= 48);
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(close);
        QVERIFY(spoken);
        // The name is expected in English because init sets an English locale.
        QCOMPARE(spoken->text(QAccessible::Name), QString("Close advertisement"));
        app.screenshot("launch-interstitial");

        // It takes the touches meant for the reading beneath (whose controls are out of reach
        // meanwhile); a tap opens the advertised page.
        QQuickItem *back = app.item("BackBtn", app.item("ContentPanel"));
        QVERIFY(!back->isVisible());
        // Clicks at a position instead of on an item, since BackBtn is hidden under the ad. The ad
        // has to take the click: its page opens and the reading stays open.
        QTest::mouseClick(app.window(), Qt::LeftButton, {},
                          back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
        QCoreApplication::processEvents();
        QVERIFY(app.shown("ContentPanel"));
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(kAddress)});

        // A QPointer turns null when its object is deleted, so the wait below proves that the ad
        // is destroyed and not merely hidden.
        QPointer<QQuickItem> gone(ad);
        QVERIFY(app.click(close));
        QTRY_VERIFY(!gone);
        // Back where the user was.
        QVERIFY(app.shown("ContentPanel"));
        // Closing the ad must leave the same sign open that was chosen before it came.
        QCOMPARE(app.text("TitleLBL", app.item("ContentPanel")), QString("Snake"));
        QVERIFY(app.click("BackBtn", app.item("ContentPanel")));
        QVERIFY(!app.shown("ContentPanel"));
    }

    void inventoryFromConfiguration_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("ads");
        QTest::addColumn<int>("bannerDelay");
        QTest::addColumn<bool>("interstitialFills");
        QTest::addColumn<QString>("firstBackground");
        // The parts an ad needs, without a closing brace, so that rows can append a background.
        // Single quotes become double ones in json().
        const QByteArray ad = "'textZh': '甲', 'textEn': 'A', 'address': 'https://example.org/a'";
        // An empty object shows the defaults: no ads, a banner delay of 1000 ms and an
        // interstitial that fills.
        QTest::newRow("empty") << json("{}") << 0 << 1000 << true << "";
        QTest::newRow("shipped form") << json(
            "{'banner': {'delayMilliseconds': 250}, 'interstitial': {'fill': false}, 'ads': [{" + ad
            + ", 'background': '#123456'}]}")
                                      << 1 << 250 << false << "#123456";
        // Delays are limited, not rejected: -5 becomes 0, and 1e12 has to come down to at most
        // 60000, which the test body checks for every row.
        QTest::newRow("bounded delays") << json(
            "{'banner': {'delayMilliseconds': -5}, 'interstitial': {'delayMilliseconds': 1e12}}")
                                        << 0 << 0 << true << "";
        // Each wrong type falls back by itself: 'soon' gives the default 1000, the number 3 in
        // place of an object leaves the interstitial at its defaults, and an object in place of
        // the list means no ads.
        QTest::newRow("wrong types fall back")
            << json("{'banner': {'delayMilliseconds': 'soon', 'fill': 'yes'}, 'interstitial': 3, 'ads': {}}") << 0
            << 1000 << true << "";
        // Only the colour is replaced here; the ad itself stays in the list.
        QTest::newRow("bad colour falls back")
            << json("{'ads': [{" + ad + ", 'background': 'rouge'}]}") << 1 << 1000 << true << "#b3261e";
        // An entry is kept only with an https address that has a host and with a text in both
        // languages that is not blank. Of these twelve entries only the last qualifies, so its
        // background shows that it is the one kept.
        QTest::newRow("unsafe or missing parts left out")
            << json("{'ads': ["
                    "{'textZh': '甲', 'textEn': 'A', 'address': 'javascript:alert(1)'},"
                    "{'textZh': '甲', 'textEn': 'A', 'address': 'http://example.org/'},"
                    "{'textZh': '甲', 'textEn': 'A', 'address': 'file:///etc/passwd'},"
                    "{'textZh': '甲', 'textEn': 'A', 'address': 'mailto:a@example.org'},"
                    "{'textZh': '甲', 'textEn': 'A', 'address': 'https://'},"
                    "{'textZh': '甲', 'textEn': 'A'},"
                    "{'textZh': '  ', 'textEn': 'A', 'address': 'https://example.org/'},"
                    "{'textEn': 'A', 'address': 'https://example.org/'},"
                    "'text', 7, null,"
                    "{'textZh': '乙', 'textEn': 'B', 'address': 'https://example.org/b', 'background': '#00ff00'}]}")
            << 1 << 1000 << true << "#00ff00";
    }
    void inventoryFromConfiguration()
    {
        // The fetched variable hides the helper function of the same name for the rest of this
        // method.
        QFETCH(QByteArray, json);
        QFETCH(int, ads);
        QFETCH(int, bannerDelay);
        QFETCH(bool, interstitialFills);
        QFETCH(QString, firstBackground);
        const platform::HouseInventory inventory
            = platform::parseHouseInventory(QJsonDocument::fromJson(json).object());
        QCOMPARE(inventory.ads.size(), ads);
        QCOMPARE(inventory.banner.delayMilliseconds, bannerDelay);
        QCOMPARE(inventory.interstitial.fills, interstitialFills);
        QVERIFY(inventory.interstitial.delayMilliseconds <= 60000);
        // first() may not be called on an empty list, so rows without ads leave the colour column
        // empty and skip this check.
        if (ads > 0)
            QCOMPARE(inventory.ads.first().background.name(), firstBackground);
    }
};

PARVELLAN_UI_TEST_MAIN(HouseAdsTest)
#include "tst_houseads.moc"
