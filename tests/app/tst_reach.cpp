// What a keyboard and a screen reader get that the eye gets too: arrows through the twelve
// signs, the choice of a combo box, "/" cells said as a word, and the banner in the language
// shown; and a link that nothing on the device opens shows its address instead.

#include "tests/support/AppHarness.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/Configs.h"

#include "platform/DesktopAds.h"
#include "platform/Elements.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QQuickWindow>
#include <QTest>

// Each slot starts its own testkit::App, drives it with synthetic keys or clicks on items found by
// object name, and reads the outcome from the focus item, from QML properties or from the
// accessibility tree. What a slot needs beyond the defaults, such as a Chinese locale, a
// configuration override or an ad backend, it sets before it makes the App. These are
// process-wide, so init() sets the starting state before each slot and cleanup() takes the ad
// backend and the override away after it.
class ReachTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The expected texts are English. slashIsSaidAsAWord changes this default for the whole
        // process, so without the reset a later slot would start in Chinese.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        testkit::clearSettings();
        testkit::writeConfigOverride({});
    }
    // A failed QVERIFY or QCOMPARE returns from its slot at once, so resets at the end of a slot
    // could be skipped. Qt Test calls cleanup() either way.
    void cleanup()
    {
        platform::setAdBackend(nullptr);
        testkit::writeConfigOverride({});
    }

    void arrowsGoThroughTheSigns()
    {
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ZodiacBtn"));
        QQuickItem *rat = app.item("RatBtn");
        // Key clicks sent to the window go to the item with active focus, so a sign must hold it
        // before the first arrow.
        rat->forceActiveFocus(Qt::TabFocusReason);
        auto focused = [&] { return app.window()->activeFocusItem()->objectName(); };
        QTest::keyClick(app.window(), Qt::Key_Right);
        QCOMPARE(focused(), QString("CowBtn"));
        QTest::keyClick(app.window(), Qt::Key_Left);
        QCOMPARE(focused(), QString("RatBtn"));
        // Down goes to the sign beneath, however many columns the screen has room for.
        const int columns = rat->parentItem()->property("columns").toInt();
        // In reading order, left to right and then down, so the sign beneath index 0 has the index
        // of the column count: with 3 columns RabbitBtn, with 4 DragonBtn.
        const QStringList order{"RatBtn",   "CowBtn",   "TigerBtn",  "RabbitBtn", "DragonBtn", "SnakeBtn",
                                "HorseBtn", "SheepBtn", "MonkeyBtn", "HenBtn",    "DogBtn",    "PigBtn"};
        QTest::keyClick(app.window(), Qt::Key_Down);
        QCOMPARE(focused(), order.at(columns));
        QTest::keyClick(app.window(), Qt::Key_Up);
        QCOMPARE(focused(), QString("RatBtn"));
        // At an edge it stays.
        QTest::keyClick(app.window(), Qt::Key_Left);
        QCOMPARE(focused(), QString("RatBtn"));
        // Return on the focused sign must do what a click does, so the keyboard alone reaches a
        // reading.
        QTest::keyClick(app.window(), Qt::Key_Return);
        QTRY_VERIFY(app.shown("ContentPanel"));
    }

    void comboBoxesSayTheirChoice()
    {
        testkit::App app;
        QVERIFY(app.start());
        auto said
            = [&](const char *name) { return testkit::accessibleOf(app.item(name))->text(QAccessible::Description); };
        // No year has been picked yet, so the description is the prompt.
        QCOMPARE(said("YearDropdown"), QString("Choose your birth year"));
        QVERIFY(app.click("ReportBtn"));
        // Compared with the box's own current text rather than a fixed year, so the check does not
        // depend on what the list holds.
        QCOMPARE(said("TyrantYearDropdown"), app.item("TyrantYearDropdown")->property("currentText").toString());
        // Checked first because the next statement calls through this pointer.
        QVERIFY(testkit::accessibleOf(app.item("TyrantYearDropdown"))->actionInterface());
        testkit::accessibleOf(app.item("TyrantYearDropdown"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::increaseAction());
        // Read again after the step: the description has to follow the new choice, not keep the
        // one it had when the screen opened.
        QCOMPARE(said("TyrantYearDropdown"), app.item("TyrantYearDropdown")->property("currentText").toString());
        // Shows that the action moved the choice. If nothing had changed, the comparison above
        // would still pass.
        QCOMPARE(app.item("TyrantYearDropdown")->property("currentIndex").toInt(), 1);
    }

    // A reading's cell of "/" (nothing under that heading) is said as a word, not "slash".
    void slashIsSaidAsAWord()
    {
        // Set before the App is made, since the word expected below is the Chinese one.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
        testkit::App app;
        QVERIFY(app.start());
        int found = 0;
        for (const char *sign : {"RatBtn", "CowBtn", "TigerBtn", "RabbitBtn", "DragonBtn", "SnakeBtn", "HorseBtn",
                                 "SheepBtn", "MonkeyBtn", "HenBtn", "DogBtn", "PigBtn"}) {
            QVERIFY(app.click("ZodiacBtn"));
            QVERIFY(app.click(sign));
            // Looks at the direct children only; a cell nested deeper in the scroller would not be
            // examined.
            for (QQuickItem *cell : app.item("ScrollerContent")->childItems()) {
                if (platform::text(cell).trimmed() != QLatin1String("/"))
                    continue;
                ++found;
                // The cell still shows "/"; only the name given to assistive technology differs.
                QCOMPARE(testkit::accessibleOf(cell)->text(QAccessible::Name), QString("無"));
            }
            // The first Escape closes the reading and the second the panel of signs. Both are
            // waited for, because the next round starts by clicking ZodiacBtn on the home screen.
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QTRY_VERIFY(!app.shown("ContentPanel"));
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QTRY_VERIFY(!app.shown("ZodiacPanel"));
        }
        // Without this the slot would pass when no reading had a "/" cell and the comparison never
        // ran.
        QVERIFY(found > 0);
    }

    // With nothing to open links (the offscreen platform opens none), Rate, Feedback and
    // Contact show their address; once something opens a link, the address goes.
    void unopenedLinksShowTheirAddress()
    {
        testkit::writeConfigOverride(testkit::unreachableServiceConfig());
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(!app.shown("UnopenedAddressLBL"));
        QVERIFY(app.click("CommentBtn"));
        QTRY_VERIFY(app.shown("UnopenedAddressLBL"));
        QQuickItem *home = app.item("UnopenedAddressLBL");
        QCOMPARE(home->property("address").toString(), QString("https://apps.parvellan.app/store/parvellan"));
        QVERIFY(app.click("SendEmail"));
        // The same label is reused: the mail address replaces the store address of the click
        // before.
        QCOMPARE(home->property("address").toString(), QString("feedback@parvellan.app"));
        {
            // Records opened links only within this block. Once it is gone links go unopened
            // again, which the ContactMeBtn part below relies on.
            testkit::OpenedAddresses opened;
            QVERIFY(app.click("SendEmail"));
            QCOMPARE(opened.urls.size(), 1);
            QVERIFY(!home->isVisible());
        }

        QVERIFY(app.click("FindBtn"));
        QVERIFY(app.click("ContactMeBtn"));
        QQuickItem *list = nullptr;
        // Another label of this name belongs to the home screen, so the search is kept to
        // MainCanvas. If several match, the last is taken; if none does, list stays null and the
        // check below stops the slot.
        for (QQuickItem *item :
             app.item("MainCanvas")->findChildren<QQuickItem *>(QStringLiteral("UnopenedAddressLBL")))
            list = item;
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->property("address").toString(), QString("feedback@parvellan.app"));
    }

    // Launched in English, the banner speaks Chinese once Chinese is shown.
    void bannerFollowsTheLanguage()
    {
        // Zero delay lets the banner fill within the wait below, and with a single ad in the list
        // the expected text is known.
        const QJsonObject houseAds{
            {"banner", QJsonObject{{"delayMilliseconds", 0}}},
            {"interstitial", QJsonObject{{"delayMilliseconds", 0}, {"fill", false}}},
            {"ads",
             QJsonArray{QJsonObject{{"textZh", "黑店名冊"},
                                    {"textEn", "Shop Register"},
                                    {"detailZh", "先查一查"},
                                    {"detailEn", "Check first"},
                                    {"address", "https://apps.parvellan.app/x"}}}},
        };
        testkit::writeConfigOverride(QJsonDocument(QJsonObject{{"houseAds", houseAds}}).toJson());
        platform::setAdBackend(std::make_shared<platform::DesktopAdBackend>());
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.click("DragonBtn"));
        QQuickItem *banner = app.item("BannerAdView");
        QVERIFY(banner);
        // The text is checked only once the banner is filled.
        QTRY_VERIFY(banner->property("filled").toBool());
        QCOMPARE(banner->property("primaryText").toString(), QString("Shop Register"));
        QVERIFY(app.click("LanguageBtn"));
        // Checked at once, with no wait: the banner already on show must change its text with the
        // language.
        QCOMPARE(banner->property("primaryText").toString(), QString("黑店名冊"));
        // The accessible name is the ad's text behind a Chinese prefix that marks it as an
        // advertisement, so the prefix has to be in the shown language too.
        QCOMPARE(testkit::accessibleOf(banner)->text(QAccessible::Name), QString("廣告：黑店名冊"));
    }
};

PARVELLAN_UI_TEST_MAIN(ReachTest)
#include "tst_reach.moc"
