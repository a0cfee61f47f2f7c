// The zodiac reading, driven through the real home screen.

#include "tests/support/AppHarness.h"

#include "almanac/BirthYear.h"
#include "almanac/ReadingPanel.h"
#include "almanac/ZodiacTable.h"
#include "platform/Elements.h"
#include "platform/SettingsStore.h"
#include "platform/Utf16.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTest>

using platform::toQString;

namespace {

// Indexed by a sign's place in the cycle, the same number almanac::signAt takes, so the order must
// match the table: 0 is the rat, 1 the cow, 11 the pig. Reordering the list would make openSign
// press one sign while verifyReading checks another.
const QStringList kButtons{"RatBtn",   "CowBtn",   "TigerBtn",  "RabbitBtn", "DragonBtn", "SnakeBtn",
                           "HorseBtn", "SheepBtn", "MonkeyBtn", "HenBtn",    "DogBtn",    "PigBtn"};

// Brings the caption to the wanted language with real presses of the language button.
[[nodiscard]] bool captionFor(testkit::App &app, bool chinese)
{
    // The caption names the language a press would switch to, so "ENG" means Chinese is showing.
    // With "ENG" up and chinese false, the comparison gives true == false, and one press follows.
    // If a sign is already remembered, that press also opens its reading.
    return (app.text("LanguageLBL") == "ENG") == chinese || app.click("LanguageBtn");
}

[[nodiscard]] bool openSign(testkit::App &app, int position)
{
    // The sign panel stays open beneath a reading, so after a reading is closed the home button is
    // skipped and the sign is pressed directly. The result is false as soon as a needed press
    // fails.
    return (app.shown("ZodiacPanel") || app.click("ZodiacBtn")) && app.click(kButtons.at(position));
}

// One label as it must read; says which one when it does not.
[[nodiscard]] bool reads(testkit::App &app, const char *label, const QQuickItem *panel, const QString &expected)
{
    const QString actual = app.text(label, panel);
    if (actual == expected)
        return true;
    qWarning().noquote() << label << "reads" << actual << "instead of" << expected;
    return false;
}

// Every label of the panel against the row, as it must read in that language; false at the
// first label that does not.
[[nodiscard]] bool verifyReading(testkit::App &app, const almanac::SignRow &row, bool chinese)
{
    // Visibility is checked as well as presence, so that right texts in a hidden panel do not
    // pass.
    QQuickItem *panel = app.item("ContentPanel");
    if (!panel || !panel->isVisible()) {
        qWarning("the reading panel is not shown");
        return false;
    }
    if (!reads(app, "TitleLBL", panel, toQString(chinese ? row.zhTitle : row.enTitle)))
        return false;
    // The two languages fill the same labels differently. Chinese puts the good stars at 0, the
    // bad stars at 1 and paragraph zh[i - 2] after them, so label 2 holds zh[0]. English packs its
    // paragraphs from label 0 with no headings, and every label past them must be empty, which is
    // how text left over from Chinese is caught.
    for (std::size_t i = 0; i < almanac::kHeadings.size(); ++i) {
        const auto &h = almanac::kHeadings[i];
        if (!reads(app, h.titleLabel, panel, chinese ? toQString(h.text) : QString()))
            return false;
        QString expected;
        if (chinese)
            expected = toQString(i == 0 ? row.goodStars : i == 1 ? row.badStars : row.zh[i - 2]);
        else if (i < row.en.size())
            expected = toQString(row.en[i]);
        if (!reads(app, h.contentLabel, panel, expected))
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs init before every test and every data row. Each test that needs the screen builds
// its own App, so only the stored settings and the default locale could carry over, and init
// resets both.
class AlmanacTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Without this, a sign stored by an earlier test would open its reading at the first
        // language press.
        testkit::clearSettings();
        // With this default the app starts in Chinese with the caption "ENG". Tests that want
        // another locale set it before they create the App.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    }

    void tableHoldsTheFixedTexts()
    {
        // Cells that are easy to get wrong: keys that differ from titles, trailing spaces,
        // the telling row.
        QCOMPARE(toQString(almanac::signByKey(u"COW")->enTitle), QString("OX"));
        QCOMPARE(toQString(almanac::signByKey(u"HEN")->enTitle), QString("ROOSTER"));
        QCOMPARE(toQString(almanac::signAt(0).goodStars), QString("「陌越」、「歲合」、「玉堂」  "));
        QCOMPARE(toQString(almanac::signAt(2).badStars), QString("「劫煞」、「天空」、「晦氣」、「孤辰」 "));
        QCOMPARE(toQString(almanac::signAt(3).goodStars), QString("/"));
        QCOMPARE(toQString(almanac::signAt(0).zh[5]), QString("/"));
        QCOMPARE(toQString(almanac::signAt(6).zh[5]), QString("/"));
        const auto &pig = almanac::signAt(11);
        QCOMPARE(toQString(pig.zh[3]), QString("感情運勢平平, 關係保持穩定而平淡。"));
        QCOMPARE(toQString(pig.en[0]), QString("Might meet good people durings travels"));
        // Only the ending is compared: "having accidents." is 17 characters long.
        QCOMPARE(toQString(pig.en[3]).right(17), QString("having accidents."));

        // Shared by all signs and both languages, so a paragraph pasted into the wrong row or
        // column shows up as a repeat.
        QSet<QString> seen;
        for (const auto &row : almanac::signs()) {
            // Addresses are compared, not contents: each lookup must lead back to this very row.
            QCOMPARE(almanac::signByHandler(row.handler), &row);
            QCOMPARE(&almanac::signAt(row.cyclePosition), &row);
            QVERIFY(row.enCount >= 2 && row.enCount <= 4);
            // English paragraphs fill the array from the front with no gaps. With enCount 3, cells
            // 0 to 2 hold text and cell 3 is empty.
            for (std::size_t i = 0; i < row.en.size(); ++i)
                QCOMPARE(row.en[i].empty(), i >= row.enCount);
            QStringList paragraphs;
            // "/" stands in several rows, for instance in zh[5] of signs 0 and 6, and would
            // otherwise count as a repeated paragraph.
            for (auto p : row.zh)
                if (p != u"/")
                    paragraphs << toQString(p);
            for (std::size_t i = 0; i < row.enCount; ++i)
                paragraphs << toQString(row.en[i]);
            for (const QString &p : paragraphs) {
                QVERIFY2(!p.isEmpty(), "empty paragraph");
                QVERIFY2(!seen.contains(p), qPrintable("repeated paragraph: " + p));
                seen.insert(p);
            }
        }
    }

    void launchCaptionFollowsLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Taiwan") << QLocale(QLocale::Chinese, QLocale::Taiwan) << "ENG";
        QTest::newRow("Hong Kong") << QLocale(QLocale::Chinese, QLocale::HongKong) << "ENG";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "ZH";
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "ZH";
    }
    void launchCaptionFollowsLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, caption);
        QLocale::setDefault(locale);
        testkit::App app;
        QVERIFY(app.start());
        QCOMPARE(app.text("LanguageLBL"), caption);
        // Settings were cleared, so there is no sign to show at launch in any locale.
        QVERIFY(!app.shown("ContentPanel"));
    }

    void everySignInBothLanguages_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("chinese");
        for (const auto &row : almanac::signs()) {
            // Row names use the key, so the ox appears as "COW zh" and "COW en".
            QTest::addRow("%s zh", qPrintable(toQString(row.key))) << row.cyclePosition << true;
            QTest::addRow("%s en", qPrintable(toQString(row.key))) << row.cyclePosition << false;
        }
    }
    void everySignInBothLanguages()
    {
        QFETCH(int, position);
        QFETCH(bool, chinese);
        testkit::App app;
        QVERIFY(app.start());
        // First a four-paragraph sign in the other language, so that leftovers would show.
        const int other = position == 11 ? 0 : 11;
        // The pig goes first, except when the pig itself is tested; then the rat does, since
        // showing the same sign twice would hide leftovers. Nothing is remembered yet, so this
        // press changes only the caption.
        QVERIFY(captionFor(app, !chinese));
        QVERIFY(openSign(app, other));
        // Other panels have a BackBtn too, so the search is limited to the reading.
        QVERIFY(app.click("BackBtn", app.item("ContentPanel")));
        QVERIFY(captionFor(app, chinese)); // re-renders the other sign in the wanted language
        QVERIFY(app.shown("ContentPanel"));
        // The language press brought the reading back, and it has to be closed before the sign
        // buttons beneath can be pressed.
        QVERIFY(app.click("BackBtn", app.item("ContentPanel")));
        QVERIFY(openSign(app, position));
        QVERIFY(verifyReading(app, almanac::signAt(position), chinese));
        // The key is stored, not the title: "COW" for the sign titled "OX".
        QCOMPARE(platform::SettingsStore::value("ZODIAC"), toQString(almanac::signAt(position).key));
    }

    void languageSwitch()
    {
        testkit::App app;
        QVERIFY(app.start());
        QCOMPARE(app.text("LanguageLBL"), QString("ENG"));

        // A fresh installation: only the caption changes.
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.text("LanguageLBL"), QString("ZH"));
        QVERIFY(!app.shown("ContentPanel"));
        // Back to Chinese, so that the sign below opens with its headings.
        QVERIFY(app.click("LanguageBtn"));

        QVERIFY(openSign(app, 1));
        QCOMPARE(app.text("TitleLBL", app.item("ContentPanel")), QString("牛"));
        QCOMPARE(app.text("WorkTitleLBL"), QString("工作運勢:"));
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.text("LanguageLBL"), QString("ZH"));
        QCOMPARE(app.text("TitleLBL", app.item("ContentPanel")), QString("OX"));
        QVERIFY(verifyReading(app, almanac::signAt(1), false));
        QVERIFY(!app.text("GeneralContentLBL").isEmpty());
        // This label had text in Chinese. The ox has too few English paragraphs to reach it, so it
        // must have been emptied.
        QVERIFY(app.text("WorkContentLBL").isEmpty());

        // Any caption but "ENG" counts as English shown; the next press renders Chinese.
        platform::setText(app.item("LanguageLBL"), "??");
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.text("LanguageLBL"), QString("ENG"));
        QVERIFY(verifyReading(app, almanac::signAt(1), true));
    }

    void rememberedSignSurvivesRestart()
    {
        {
            // The inner block destroys the first app before the second one starts, as a restart
            // would.
            testkit::App app;
            QVERIFY(app.start());
            QVERIFY(openSign(app, 10));
        }
        // On disk, not only in this process's memory.
        QTRY_VERIFY([] {
            // Opened afresh at each try, because the write may reach the disk a little after the
            // press.
            QFile file(platform::SettingsStore::filePath());
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("ZODIAC=DOG");
        }());
        testkit::App app;
        QVERIFY(app.start());
        // A remembered sign does not open by itself; it takes a language press, which here also
        // turns the reading to English.
        QVERIFY(!app.shown("ContentPanel"));
        QVERIFY(app.click("LanguageBtn"));
        QVERIFY(verifyReading(app, almanac::signByKey(u"DOG")[0], false));
    }

    void unknownRememberedSignIsIgnored()
    {
        // Stored before the app starts, under a key that no row has. The caption must still
        // switch, but no reading may open.
        platform::SettingsStore::setValue("ZODIAC", "WOLF");
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.text("LanguageLBL"), QString("ZH"));
        QVERIFY(!app.shown("ContentPanel"));
    }

    void birthYearList()
    {
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *dropdown = app.item("YearDropdown");
        const QStringList years = platform::options(dropdown);
        // Newest first, both ends included: 2021 - 1936 + 1 = 86.
        QCOMPARE(years.size(), 86);
        QCOMPARE(years.first(), QString("2021"));
        QCOMPARE(years.last(), QString("1936"));
        QCOMPARE(platform::selectedIndex(dropdown), -1);
        QVERIFY(!app.shown("ContentPanel"));

        // The first option, chosen in the real popup.
        QVERIFY(app.click(dropdown));
        auto popup = dropdown->property("popup").value<QObject *>();
        // A popup counts as opened only once its opening transition is over; a press before that
        // could miss the row.
        QTRY_VERIFY(popup->property("opened").toBool());
        auto list = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(list);
        QQuickItem *first = nullptr;
        // The list creates its rows when it needs them, so itemAtIndex can return null at first
        // and is asked again until the row exists.
        QTRY_VERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0))
                    && first);
        QVERIFY(app.click(first));
        QCOMPARE(platform::selectedIndex(dropdown), 0);
        QVERIFY(app.shown("ContentPanel"));
        QCOMPARE(app.text("TitleLBL", app.item("ContentPanel")), QString("牛"));
    }

    void birthYearChoosesSign_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("sign");
        // The expected signs follow (year - 1936) mod 12 as a place in the cycle: 1947 gives 11,
        // the pig; 1949 gives 13 mod 12 = 1, the cow; 1969 gives 33 mod 12 = 9, the hen.
        QTest::newRow("1936") << "1936"
                              << "RAT";
        QTest::newRow("1937") << "1937"
                              << "COW";
        QTest::newRow("1947") << "1947"
                              << "PIG";
        QTest::newRow("1949") << "1949"
                              << "COW";
        QTest::newRow("1950") << "1950"
                              << "TIGER";
        QTest::newRow("1969") << "1969"
                              << "HEN";
        QTest::newRow("2020") << "2020"
                              << "RAT";
        QTest::newRow("2021") << "2021"
                              << "COW";
    }
    void birthYearChoosesSign()
    {
        QFETCH(QString, year);
        QFETCH(QString, sign);
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *dropdown = app.item("YearDropdown");
        // Setting the index skips the popup but must still open the reading. Years run downwards,
        // so 1969 is at 2021 - 1969 = 52.
        dropdown->setProperty("currentIndex", platform::options(dropdown).indexOf(year));
        QVERIFY(app.shown("ContentPanel"));
        QCOMPARE(platform::SettingsStore::value("ZODIAC"), sign);
        QVERIFY(verifyReading(app, *almanac::signByKey(sign.toStdU16String()), true));
    }

    void yearTextRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sign"); // empty: no sign
        QTest::newRow("lowest") << "1936"
                                << "RAT";
        // The rule reaches one year further than the dropdown, which stops at 2021.
        QTest::newRow("2022 still counts") << "2022"
                                           << "TIGER";
        QTest::newRow("before the range") << "1935"
                                          << "";
        QTest::newRow("after the range") << "2023"
                                         << "";
        // The text must be the plain four digits. A leading zero, a space or a plus sign rules it
        // out, even where the number itself would be in range.
        QTest::newRow("leading zero") << "02021"
                                      << "";
        QTest::newRow("spaces") << " 2021"
                                << "";
        QTest::newRow("sign") << "+2021"
                              << "";
        QTest::newRow("not a number") << "year"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void yearTextRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, sign);
        const almanac::SignRow *row = almanac::signForYearText(text);
        // No row becomes a null QString, which compares equal to the empty text in the table.
        QCOMPARE(row ? toQString(row->key) : QString(), sign);
    }

    // A round trip through the reading, pictured at each step for the documentation.
    void readingRoundTripPictured()
    {
        testkit::App app;
        QVERIFY(app.start());
        QCOMPARE(app.text("LanguageLBL"), QString("ENG"));
        QVERIFY(app.shown("IndexCanvas"));
        QVERIFY(!app.shown("ZodiacPanel"));
        app.screenshot("home-zh");
        QVERIFY(app.click("ZodiacBtn"));
        QVERIFY(app.shown("ZodiacPanel"));
        app.screenshot("signs-zh");
        QVERIFY(app.click("SnakeBtn"));
        QVERIFY(verifyReading(app, *almanac::signByKey(u"SNAKE"), true));
        app.screenshot("reading-zh");
        QVERIFY(app.click("LanguageBtn"));
        QVERIFY(verifyReading(app, *almanac::signByKey(u"SNAKE"), false));
        app.screenshot("reading-en");
        QVERIFY(app.click("BackBtn", app.item("ContentPanel")));
        // The reading lies over the sign panel, so it is closed first.
        QVERIFY(app.click("ZodiacBackBtn"));
        QVERIFY(!app.shown("ContentPanel"));
        QVERIFY(!app.shown("ZodiacPanel"));
        // Closing the panels leaves the language as it was last set.
        QCOMPARE(app.text("LanguageLBL"), QString("ZH"));
        app.screenshot("home-en");
    }
};

// The class is declared in a source file, so its generated meta-object code has to be included
// after it; without that the test would not link.
PARVELLAN_UI_TEST_MAIN(AlmanacTest)
#include "tst_almanac.moc"
