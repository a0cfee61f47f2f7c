// The chrome's texts: one table in both languages, following the language button, and
// written in Taiwan usage, as are the readings.

#include "AppHarness.h"

#include "almanac/ZodiacTable.h"
#include "almanac/ReadingPanel.h"
#include "shell/ChromeText.h"
#include "platform/Utf16.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTest>

using platform::toQString;

class WordingTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    // Words that read as Hong Kong written Chinese, with the Taiwan word a reader expects.
    void chineseIsTaiwanUsage()
    {
        static const char16_t *const kHongKong[] = {
            u"私隱", u"電郵", u"網絡", u"橫額", u"店舖", u"商業登記", u"用戶", u"官非", u"欠奉", u"予人",
            u"質素", u"擴闊", u"崗位", u"耐性", u"項目", u"爭拗", u"關顧", u"舊患", u"合眼緣", u"甚麼",
            u"網上", u"順景", u"運程", u"舉報", u"名冊", u"紀錄", u"計劃", u"不俗",
        };
        QStringList texts;
        for (const shell::ChromeEntry &entry : shell::chromeEntries())
            texts << toQString(entry.zh);
        for (const almanac::SignRow &row : almanac::signs())
            for (std::u16string_view paragraph : row.zh)
                texts << toQString(paragraph);
        for (const QString &text : texts)
            for (const char16_t *word : kHongKong)
                QVERIFY2(!text.contains(QString::fromUtf16(word)),
                         qPrintable(QStringLiteral("\"%1\" in: %2").arg(QString::fromUtf16(word), text.left(60))));
    }

    void chromeFollowsTheLanguageButton()
    {
        testkit::App app;
        QVERIFY(app.start());
        QCOMPARE(app.text("LanguageLBL"), QString("ZH")); // an English system starts in English
        QCOMPARE(app.text("FindBtnLBL"), QString("Find a shop"));
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.text("FindBtnLBL"), QString("搜尋黑店"));
        // The register screens follow the same caption.
        QCOMPARE(app.item("CategoryDropdown")->property("displayText").toString(), QString("全部類別"));
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.item("CategoryDropdown")->property("displayText").toString(), QString("All categories"));
    }

    // A text panel's header is its text's first line, in either language.
    void textPanelTitlesAreTheirFirstLines_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("privacy") << "PrivacyBtn" << "PrivacyPanel" << "Privacy Policy" << "隱私權政策";
        QTest::newRow("terms") << "TermsBtn" << "TermsPanel" << "Terms of Use" << "使用條款";
    }
    void textPanelTitlesAreTheirFirstLines()
    {
        QFETCH(QString, button);
        QFETCH(QString, panel);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        testkit::App app;
        QVERIFY(app.start());
        for (const QString &title : {english, chinese}) {
            QVERIFY(app.click(button));
            QQuickItem *shown = app.item(panel);
            QCOMPARE(app.text("PanelTitleLBL", shown), title);
            // The body goes on from the second line, so the title is not said twice.
            QVERIFY(!app.text("PanelBodyLBL", shown).startsWith(title));
            QVERIFY(app.text("PanelBodyLBL", shown).startsWith(title == english ? "Effective date" : "生效日期"));
            QVERIFY(app.click("BackBtn", shown));
            QVERIFY(app.click("LanguageBtn"));
        }
    }
};

PARVELLAN_UI_TEST_MAIN(WordingTest)
#include "tst_wording.moc"
