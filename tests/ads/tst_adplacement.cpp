// Where and when the ads are asked for: the calls that reach the SDK, recorded, while the
// real layout is driven with real clicks.

#include "tests/support/AppHarness.h"
#include "tests/support/RecordingAds.h"

#include "ads/MyAD.h"
#include "platform/Elements.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QTest>

using namespace std::chrono_literals;
using Plan = testkit::RecordingAdBackend::LoadPlan;

namespace {

// The recorder numbers banners and interstitials separately, in the order they are created. init
// installs a new recorder each time, so the first banner of a test is banner#1 again.
const QString kBanner = QStringLiteral("banner#1");
const QString kBannerCreated
    = QStringLiteral("banner#1 create unit=parvellan-home-reading-banner-01 size=full-width-adaptive position=bottom");
const QString kInterstitialCreated = QStringLiteral("interstitial#1 create unit=parvellan-launch-interstitial-01");

// Keeps the matching calls in their recorded order, so that a test can check the interstitial
// without listing the banner calls mixed in between.
QStringList callsOf(const QStringList &calls, const QString &prefix)
{
    QStringList out;
    for (const QString &c : calls)
        if (c.startsWith(prefix))
            out << c;
    return out;
}

// Real clicks for a script of steps: an element's name, "back" for the reading's back
// button, or "year:<text>" to pick a birth year. False at the first step that cannot be done.
[[nodiscard]] bool perform(testkit::App &app, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step == QLatin1String("back")) {
            // Looked up inside ContentPanel, so that a back button belonging to another panel
            // cannot be clicked instead.
            if (!app.click("BackBtn", app.item("ContentPanel")))
                return false;
        } else if (step.startsWith(QLatin1String("year:"))) {
            QQuickItem *dropdown = app.item("YearDropdown");
            // The prefix "year:" is five characters long, so "year:1990" leaves "1990" to be
            // looked up among the offered options.
            const int index = platform::options(dropdown).indexOf(step.mid(5));
            if (index < 0) {
                qWarning("no birth year %s is offered", qPrintable(step.mid(5)));
                return false;
            }
            // Sets the index instead of clicking through the list. The test then depends on the
            // layout reacting to the change by opening the reading.
            dropdown->setProperty("currentIndex", index);
        } else if (!app.click(step)) {
            return false;
        }
    }
    return true;
}

// Lets a data row name an operation as text. An unknown name returns false, which the caller
// reports together with that name, so a misspelt row fails instead of passing unnoticed.
bool apply(ads::MyAD &owner, const QString &op)
{
    const std::pair<const char *, void (ads::MyAD::*)()> table[] = {
        {"LoadBannerAD", &ads::MyAD::LoadBannerAD},
        {"ShowBannerAD", &ads::MyAD::ShowBannerAD},
        {"HideBannerAD", &ads::MyAD::HideBannerAD},
        {"LoadInterstitialAd", &ads::MyAD::LoadInterstitialAd},
        {"ShowLoadInterstitialAd", &ads::MyAD::ShowLoadInterstitialAd},
    };
    for (const auto &[name, member] : table) {
        if (op == QLatin1String(name)) {
            (owner.*member)();
            return true;
        }
    }
    return false;
}

} // namespace

class AdPlacementTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<testkit::RecordingAdBackend> sdk;

private slots:
    // Qt Test runs this before every data row, so no row sees the settings or the recorded calls
    // of the one before.
    void init()
    {
        // A fixed English locale keeps the launch language from depending on the machine that runs
        // the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // A sign remembered from an earlier row would make the language button open a reading, and
        // "language switch before any sign" expects no calls.
        testkit::clearSettings();
        testkit::writeConfigOverride({});
        sdk = std::make_shared<testkit::RecordingAdBackend>();
        // Installed before the app starts, because the banner is created and loaded during
        // start-up and those calls are checked too.
        platform::setAdBackend(sdk);
    }
    void cleanup() { platform::setAdBackend(nullptr); }

    void bannerFollowsTheReading_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        // The calls listed in the rows are those made after start-up; creating, loading and first
        // hiding the banner are checked apart.
        const QString show = kBanner + " show", hide = kBanner + " hide";
        QTest::newRow("nothing opened") << QStringList{} << QStringList{};
        QTest::newRow("sign panel alone") << QStringList{"ZodiacBtn", "ZodiacBackBtn"} << QStringList{};
        QTest::newRow("sign and back") << QStringList{"ZodiacBtn", "TigerBtn", "back"} << QStringList{show, hide};
        // Switching the language runs the sign's handler again, so a second show is recorded with
        // no hide between the two.
        QTest::newRow("language switch renders again")
            << QStringList{"ZodiacBtn", "PigBtn", "LanguageBtn", "back"} << QStringList{show, show, hide};
        // Picking a year leads straight to a reading without the sign panel, and the banner has to
        // follow there as well.
        QTest::newRow("birth year") << QStringList{"year:1990", "back"} << QStringList{show, hide};
        QTest::newRow("language switch before any sign") << QStringList{"LanguageBtn"} << QStringList{};
    }
    void bannerFollowsTheReading()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        testkit::App app;
        QVERIFY(app.start());
        // The home screen's start-up (birth years, then the banner kept hidden) comes
        // before the background's launch interstitial.
        QCOMPARE(sdk->calls(),
                 (QStringList{kBannerCreated, kBanner + " load", kBanner + " hide", kInterstitialCreated,
                              "interstitial#1 load"}));
        QVERIFY(!platform::options(app.item("YearDropdown")).isEmpty());
        // Drops the start-up calls just checked, so that the comparison below sees only what the
        // steps cause.
        sdk->clearCalls();
        QVERIFY(perform(app, steps));
        QCOMPARE(sdk->calls(), calls);
    }

    void launchInterstitial_data()
    {
        QTest::addColumn<bool>("loads");
        QTest::newRow("loaded within the wait") << true;
        QTest::newRow("never loaded") << false;
    }
    void launchInterstitial()
    {
        QFETCH(bool, loads);
        // The second field says when the load finishes by itself: after 300 ms in one row, not at
        // all in the other, where it stays pending until finishPendingLoads.
        sdk->planInterstitialLoads(loads ? Plan{true, 300ms} : Plan{true, std::nullopt});
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.shown("AdReminderLBL"));

        // The reminder is drawn over the home screen, where the user can read it.
        QQuickItem *reminder = app.item("AdReminderLBL");
        // A point half the height in from the left edge and halfway down: for a reminder 40 high,
        // that is (20, 20) in its own coordinates.
        const QPointF inside = reminder->mapToScene(QPointF(reminder->height() / 2, reminder->height() / 2));
        // QColor's lightness runs from 0 to 255, so this asks for a dark pixel in the picture
        // actually drawn. A reminder covered by something light would fail here even though it
        // counts as shown.
        QVERIFY(app.screenshot("launch-reminder").pixelColor(inside.toPoint()).lightness() < 100);

        // A reading opened and closed meanwhile leaves the launch ad alone.
        QVERIFY(perform(app, {"ZodiacBtn", "RatBtn", "back", "ZodiacBackBtn"}));
        QVERIFY(app.shown("AdReminderLBL"));
        // While the reminder is up, the interstitial has been created and requested, but not yet
        // asked whether it is loaded.
        QCOMPARE(callsOf(sdk->calls(), "interstitial"), (QStringList{kInterstitialCreated, "interstitial#1 load"}));

        // The reminder going away marks the end of the wait. The limit is generous, because only
        // the outcome is checked and not the exact duration.
        QTRY_VERIFY_WITH_TIMEOUT(!app.shown("AdReminderLBL"), 15000);
        // Both rows share the first two calls. A load finished after 300 ms adds isLoaded=true and
        // show; one still pending adds isLoaded=false and no show.
        QStringList expected{kInterstitialCreated, "interstitial#1 load"};
        expected << (loads ? QStringList{"interstitial#1 isLoaded=true", "interstitial#1 show"}
                           : QStringList{"interstitial#1 isLoaded=false"});
        QCOMPARE(callsOf(sdk->calls(), "interstitial"), expected);

        // Finishing late changes nothing: nobody looks again, up to a reading opened after it.
        sdk->finishPendingLoads(true);
        QVERIFY(perform(app, {"ZodiacBtn", "RatBtn"}));
        // The banner's show being the very last call proves that opening the reading set off
        // nothing for the interstitial afterwards.
        QCOMPARE(sdk->calls().last(), kBanner + " show");
        QCOMPARE(callsOf(sdk->calls(), "interstitial"), expected);
    }

    // The slots object on its own, as an owner that is not the home screen would use it.
    void slotOperations_data()
    {
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("calls");
        const QString b2
            = "banner#2 create unit=parvellan-home-reading-banner-01 size=full-width-adaptive position=bottom";
        const QString i2 = "interstitial#2 create unit=parvellan-launch-interstitial-01";
        QTest::newRow("banner never loaded") << QStringList{"ShowBannerAD", "HideBannerAD"} << QStringList{};
        QTest::newRow("interstitial never requested") << QStringList{"ShowLoadInterstitialAd"} << QStringList{};
        QTest::newRow("banner") << QStringList{"LoadBannerAD", "ShowBannerAD", "HideBannerAD"}
                                << QStringList{kBannerCreated, "banner#1 load", "banner#1 show", "banner#1 hide",
                                               "banner#1 destroy"};
        // The new banner is created before the old one is hidden, and only then loaded. The first
        // is not destroyed at that point: both destroy calls come when the owner goes, in the
        // order of creation.
        QTest::newRow("second banner hides the first and keeps it")
            << QStringList{"LoadBannerAD", "ShowBannerAD", "LoadBannerAD", "ShowBannerAD"}
            << QStringList{kBannerCreated,  "banner#1 load",    "banner#1 show",   b2, "banner#1 hide", "banner#2 load",
                           "banner#2 show", "banner#1 destroy", "banner#2 destroy"};
        QTest::newRow("interstitial not loaded yet")
            << QStringList{"LoadInterstitialAd", "ShowLoadInterstitialAd"}
            << QStringList{kInterstitialCreated, "interstitial#1 load", "interstitial#1 isLoaded=false",
                           "interstitial#1 destroy"};
        QTest::newRow("interstitial loaded")
            << QStringList{"LoadInterstitialAd", "finish", "ShowLoadInterstitialAd"}
            << QStringList{kInterstitialCreated, "interstitial#1 load", "interstitial#1 isLoaded=true",
                           "interstitial#1 show", "interstitial#1 destroy"};
        // Both requests finish, but only the second interstitial is asked and shown; the first
        // just waits for the owner's end to be destroyed.
        QTest::newRow("second interstitial is the one shown")
            << QStringList{"LoadInterstitialAd", "LoadInterstitialAd", "finish", "ShowLoadInterstitialAd"}
            << QStringList{kInterstitialCreated,     "interstitial#1 load",          i2,
                           "interstitial#2 load",    "interstitial#2 isLoaded=true", "interstitial#2 show",
                           "interstitial#1 destroy", "interstitial#2 destroy"};
    }
    void slotOperations()
    {
        QFETCH(QStringList, operations);
        QFETCH(QStringList, calls);
        // Loads stay pending until a row's "finish" step, so each row decides whether the ad is
        // ready when it is to be shown.
        sdk->planInterstitialLoads(Plan{true, std::nullopt});
        {
            // The inner scope ends the owner's life before the comparison, because the expected
            // lists include the destroy calls made at its end.
            ads::MyAD owner;
            for (const QString &op : operations) {
                if (op == QLatin1String("finish"))
                    sdk->finishPendingLoads(true);
                else
                    QVERIFY2(apply(owner, op), qPrintable(op));
            }
        }
        QCOMPARE(sdk->calls(), calls);
    }
};

PARVELLAN_UI_TEST_MAIN(AdPlacementTest)
#include "tst_adplacement.moc"
