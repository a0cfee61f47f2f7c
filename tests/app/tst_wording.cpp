// The words the app shows: one table of chrome texts in both languages, following the
// language button, written in Taiwan usage as are the readings; privacy and terms texts that
// say what this build does; captions that promise nothing the app does not do; a hint after
// every report outcome; and the system's own fixed texts exactly as they stand.

#include "tests/support/AccessibleTree.h"
#include "tests/support/AppHarness.h"
#include "tests/register/ScriptedServer.h"

#include "almanac/ReadingPanel.h"
#include "almanac/ZodiacTable.h"
#include "platform/AppConfig.h"
#include "platform/Utf16.h"
#include "register/AddRentTyrantScript.h"
#include "register/MainCanvasScript.h"
#include "shell/ChromeText.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using platform::toQString;
using registry::InsertOutcome;

namespace {

// Every Chinese text we wrote: the chrome, the readings and the shipped house ads.
QStringList chineseTexts()
{
    // The texts go into one flat list, so a word check fails on the text it is found in, whichever
    // table that came from. A word added to the ban list is then looked for in chrome, readings
    // and ads alike.
    QStringList texts;
    for (const shell::ChromeEntry &entry : shell::chromeEntries())
        texts << toQString(entry.zh);
    for (const almanac::SignRow &row : almanac::signs())
        for (std::u16string_view paragraph : row.zh)
            texts << toQString(paragraph);
    // A missing key, or a value that is not a string, gives an empty QString here. That adds a
    // blank text in which no word can be found, so an ad without a detail line does no harm.
    const QJsonArray ads = platform::AppConfig::current().object(platform::Setting::HouseAds).value("ads").toArray();
    for (const auto &ad : ads)
        texts << ad.toObject().value("textZh").toString() << ad.toObject().value("detailZh").toString();
    return texts;
}

// Gathers the English paragraphs of the sign readings and nothing else. The English chrome is left
// out, so a phrase checked against this list is not looked for in captions or panels.
QStringList englishReadings()
{
    QStringList texts;
    for (const almanac::SignRow &row : almanac::signs())
        for (std::u16string_view paragraph : row.en)
            texts << toQString(paragraph);
    return texts;
}

// Looks a chrome text up by its key, one entry after another. An unknown key logs a warning and
// gives an empty string instead of failing by itself, so the caller's comparison with a label on
// screen has to catch it. A test for digits would pass on the empty string, so it must come after
// such a comparison.
QString chrome(const char *key, bool chinese)
{
    for (const shell::ChromeEntry &entry : shell::chromeEntries())
        if (qstrcmp(entry.key, key) == 0)
            return toQString(chinese ? entry.zh : entry.en);
    qWarning("no chrome text %s", key);
    return {};
}

// Builds the override that points the app at the given base address. The base is put into the JSON
// text as it stands, without escaping, so it must hold no quote or backslash.
QByteArray config(const QString &base)
{
    // No request here waits on purpose, so the app's own request timeout stands: a shorter
    // one could turn a slow answer on a busy machine into an unreachable register.
    return QStringLiteral(R"({"serviceBaseAddress": "%1", "accessCode": "k7Qm2Xv9Rb",
                             "feedbackMail": "disputes@example.org"})")
        .arg(base)
        .toUtf8();
}

// Switches the app to the language wanted, by the language button.
bool showLanguage(testkit::App &app, bool chinese)
{
    // The caption names the language the button leads to: "ENG" while Chinese is shown, "ZH" while
    // English is. With "ZH" showing and Chinese wanted, false == true is false and the button is
    // pressed; with English wanted, false == false is true and nothing is done.
    if ((app.text("LanguageLBL") == QLatin1String("ENG")) == chinese)
        return true;
    // There are two languages, so one press is enough. The result is that of the click, which
    // callers put in QVERIFY.
    return app.click("LanguageBtn");
}

} // namespace

// Qt Test runs the private slots, feeds a test from the slot of the same name ending in _data, and
// calls init and cleanup around each data row. The tests that need a config override write it
// before they construct testkit::App, and a ScriptedServer is declared before the app so that it
// outlives it. Keep both orders in new tests.
class WordingTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Fixes the system language the app finds at start, whatever the machine uses. Tests that
        // compare English texts without pressing the language button first rely on it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // This is a static member, so its value outlives the app of one test. Setting it here
        // gives each test the same start, whichever ran before.
        registry::MainCanvasScript::NeedRefresh = true;
    }
    // Runs after failed tests too. A QVERIFY that fails returns from the test at once, so clearing
    // the override at the end of the test body would leave it in place for the next one.
    void cleanup() { testkit::writeConfigOverride({}); }

    // Words that read as Hong Kong or Mainland written Chinese, with the Taiwan word a
    // reader expects.
    void chineseIsTaiwanUsage_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("taiwan");
        // The left word is matched as a plain substring, so it is also banned inside longer words:
        // 計劃 would be found in 計劃書 as well. Check that a new entry is not part of a word the texts
        // may rightly use.
        const std::pair<const char16_t *, const char16_t *> kWords[] = {
            {u"私隱", u"隱私"},           {u"電郵", u"電子郵件"},     {u"網絡", u"網路"},
            {u"橫額", u"橫幅"},           {u"店舖", u"店家"},         {u"商業登記", u"統一編號"},
            {u"用戶", u"使用者"},         {u"官非", u"官司"},         {u"欠奉", u"缺少"},
            {u"予人", u"給人"},           {u"質素", u"品質"},         {u"擴闊", u"拓展"},
            {u"崗位", u"職位"},           {u"耐性", u"耐心"},         {u"項目", u"計畫"},
            {u"爭拗", u"爭執"},           {u"關顧", u"關心"},         {u"舊患", u"舊疾"},
            {u"合眼緣", u"投緣"},         {u"甚麼", u"什麼"},         {u"網上", u"線上"},
            {u"順景", u"順境"},           {u"運程", u"運勢"},         {u"舉報", u"檢舉"},
            {u"名冊", u"記錄冊"},         {u"紀錄", u"記錄"},         {u"計劃", u"計畫"},
            {u"不俗", u"不錯"},           {u"機遇", u"機會"},         {u"穩中有升", u"穩定並略有成長"},
            {u"群體活動", u"團體活動"},   {u"早些", u"早點"},         {u"多些", u"多一點"},
            {u"即時", u"馬上"},           {u"跌傷", u"摔傷"},         {u"出行", u"外出"},
            {u"依法依規", u"依法行事"},   {u"守法守規", u"遵守法規"}, {u"向好", u"看好"},
            {u"應急儲備", u"緊急預備金"}, {u"上司", u"主管"},         {u"開展", u"推動"},
        };
        // One row for each pair lets the other words still be tested after one of them is found.
        // The row is named by the word itself; newRow copies the name, so a temporary byte array
        // will do.
        for (const auto &[word, taiwan] : kWords)
            QTest::newRow(QString::fromUtf16(word).toUtf8()) << QString::fromUtf16(word) << QString::fromUtf16(taiwan);
    }
    void chineseIsTaiwanUsage()
    {
        QFETCH(QString, word);
        // Used for the failure message alone. The test does not ask that the Taiwan word appears
        // anywhere, just that the other one does not.
        QFETCH(QString, taiwan);
        for (const QString &text : chineseTexts())
            QVERIFY2(!text.contains(word),
                     qPrintable(QStringLiteral("\"%1\" (Taiwan: %2) in: %3").arg(word, taiwan, text.left(60))));
    }

    // English sentences that once said something the Chinese does not.
    void englishSaysWhatTheChineseSays_data()
    {
        // Each row holds the wording that must not come back, and its name says what was wrong
        // with it. The search is case-sensitive, so write a phrase with the capitals it would have
        // in the reading.
        QTest::addColumn<QString>("phrase");
        QTest::newRow("two pieces of advice merged") << "keep a low profile when making big decisions";
        QTest::newRow("ups and downs, not quiet") << "quieter moments";
        QTest::newRow("couples, not everyone") << "Relationships feel tender";
        QTest::newRow("old illnesses, not injuries") << "old injuries";
        QTest::newRow("work away from the office") << "fieldwork";
        QTest::newRow("unidiomatic care") << "show extra care";
    }
    void englishSaysWhatTheChineseSays()
    {
        QFETCH(QString, phrase);
        // The absence of the phrase is all that is checked. A reading reworded in some other wrong
        // way would pass, so a new mistake needs its own row.
        for (const QString &text : englishReadings())
            QVERIFY2(!text.contains(phrase), qPrintable(text));
    }

    void chromeFollowsTheLanguageButton()
    {
        // Reads the same caption before and after one press, so the change can be laid to the
        // button, and then presses again to show that the way back to English works too.
        testkit::App app;
        QVERIFY(app.start());
        QCOMPARE(app.text("LanguageLBL"), QString("ZH")); // an English system starts in English
        QCOMPARE(app.text("FindBtnLBL"), QString("Find a shop"));
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.text("FindBtnLBL"), QString("搜尋黑店"));
        // The register screens follow the same caption.
        QCOMPARE(app.item("CategoryDropdown")->property("displayText").toString(), QString("全部"));
        QVERIFY(app.click("LanguageBtn"));
        QCOMPARE(app.item("CategoryDropdown")->property("displayText").toString(), QString("All"));
    }

    // The controls and captions promise only what the app does, in either language.
    void captionsSayWhatHappens_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }
    void captionsSayWhatHappens()
    {
        QFETCH(bool, chinese);
        // Each language gets an app of its own, started in English and switched if need be, so the
        // Chinese row also covers texts that must change after start and not just at it.
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(showLanguage(app, chinese));

        // The language button is named in the language shown, and names the other language
        // in that language's own words.
        const QString switchName = testkit::accessibleOf(app.item("LanguageBtn"))->text(QAccessible::Name);
        QCOMPARE(switchName, chinese ? QString("切換為英文（English）") : QString("Switch to Chinese (中文)"));

        // No category is asked of the service: one choice, all entries. The switch says that
        // it starts the list over.
        QCOMPARE(app.item("CategoryDropdown")->property("model").toStringList(), QStringList{chinese ? "全部" : "All"});
        QCOMPARE(app.item("GroupToggle")->property("text").toString(),
                 chinese ? QString("全部重新載入") : QString("Reload all"));

        // The identifier's caption says what its filter does to what is typed.
        QVERIFY(app.text("TyrantIDLBL").contains(chinese ? "符號會自動移除" : "symbols are removed"));
        // The caption must offer a business phone as an identifier. The terms text, tested further
        // down, forbids a private person's number, so the two have to be changed together.
        QVERIFY(app.text("TyrantIDLBL").contains(chinese ? "營業電話" : "business phone"));
    }

    // House ads say what they open: every shipped one opens the store page, so none invites
    // a report, which the store page cannot take.
    void houseAdsSayWhatTheyOpen()
    {
        const platform::AppConfig &config = platform::AppConfig::current();
        const QJsonArray ads = config.object(platform::Setting::HouseAds).value("ads").toArray();
        // Without this check an empty or unread list would skip the loop below and the test would
        // pass without having looked at an ad.
        QVERIFY(!ads.isEmpty());
        for (const auto &value : ads) {
            const QJsonObject ad = value.toObject();
            // The address must equal the configured store listing exactly. An ad that opens
            // anything else fails, even when its words are fine.
            QCOMPARE(ad.value("address").toString(), config.text(platform::Setting::StoreListing));
            // The space between the texts keeps them apart: joined without it, one text ending in
            // 報 and the next beginning with 告 would read as 報告 and fail for a word nobody wrote.
            const QString words = QStringList{ad.value("textZh").toString(), ad.value("detailZh").toString(),
                                              ad.value("textEn").toString(), ad.value("detailEn").toString()}
                                      .join(' ');
            QVERIFY2(!words.contains("報告") && !words.contains("Report", Qt::CaseInsensitive), qPrintable(words));
        }
    }

    // Nothing found for an empty search means an empty register: the notice invites the
    // first report. Nothing found for a search text is only no match.
    void emptyRegisterInvitesTheFirstReport()
    {
        ScriptedServer server; // answers every list request with "No rows"
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("FindBtn"));
        // The answer comes back through the event loop some time after the click, so the label is
        // polled until it shows instead of being read once.
        QTRY_VERIFY(app.shown("NoResultLbl"));
        // Makes sure that the request behind this notice really had an empty search text, since
        // that is what tells an empty register from a failed search.
        QCOMPARE(server.last(ScriptedServer::List)->field("SearchText"), QString());
        QCOMPARE(app.text("NoResultLbl"), chrome("emptyRegister", false));
        // The notice has to quote the create button's caption as the button shows it, so renaming
        // the button without the notice fails.
        QVERIFY(app.text("NoResultLbl").contains(app.text("CreateBtn")));
        auto *script = app.item("MainCanvas")->findChild<registry::MainCanvasScript *>();
        // NoResultLbl is already on screen from the first search, so polling for it again would
        // succeed at once with the old text. The spy waits for the second answer instead.
        QSignalSpy answered(script, &registry::MainCanvasScript::listAnswered);
        // The server still answers "No rows". The search text alone differs, so a change of notice
        // shows that the app chooses between the two by what was searched for.
        app.item("SearchField")->setProperty("text", "zzz");
        QVERIFY(app.click("RefreshBtn"));
        QVERIFY(answered.wait(5000));
        QVERIFY(app.shown("NoResultLbl"));
        QCOMPARE(app.text("NoResultLbl"), chrome("noMatches", false));
    }

    // The privacy and terms texts in both languages: what this build does is said, what it
    // does not do is not, and the feedback address printed is the configured one.
    void panelsTellWhatTheBuildDoes_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("neverSays");
        // Shared by all four rows and held in both languages, so an English phrase left in a
        // Chinese text is caught as well.
        const QStringList noThirdParty{"第三方", "third-party", "third party", "device identifiers", "裝置識別碼"};
        // The placeholder {feedbackMail} is among the forbidden words and the configured address
        // among the required ones: together they show that the placeholder was found and filled
        // in.
        QTest::newRow("privacy, English")
            << "PrivacyBtn" << false
            << QStringList{"only when you press the language button",
                           "stays there after the app is removed",
                           "to the second (UTC)",
                           "its number",
                           "the entry's status",
                           "the same for everyone",
                           "does not identify you",
                           "until the entry is deleted",
                           "operator can see the full address",
                           "no search words and no network addresses",
                           "operator's own promotion",
                           "sends nothing anywhere",
                           "disputes@example.org"}
            << noThirdParty + QStringList{"next time", "the date of the report", "{feedbackMail}"};
        // 檢舉 is given above as the Taiwan word for 舉報, yet it is forbidden in these panels, which
        // call a report 報告. Both checks have to hold when the wording changes.
        QTest::newRow("privacy, Chinese")
            << "PrivacyBtn" << true
            << QStringList{"只有在你按下語言按鈕時才會讀取",
                           "移除應用程式後仍會留著",
                           "精確到秒，UTC",
                           "每筆記錄的編號",
                           "記錄的狀態",
                           "每個人的都一樣",
                           "不會識別你的身分",
                           "直到這筆記錄被刪除為止",
                           "營運者看得到完整的網路位址",
                           "不記搜尋字詞，也不記網路位址",
                           "營運者為自己的應用程式所做的宣傳",
                           "不會把任何資料傳送到任何地方",
                           "disputes@example.org"}
            << noThirdParty + QStringList{"下次開啟", "提交日期", "檢舉", "{feedbackMail}"};
        QTest::newRow("terms, English") << "TermsBtn" << false
                                        << QStringList{"limits reports from each network address automatically",
                                                       "in any 24 hours",
                                                       "settings of the service",
                                                       "disputes@example.org",
                                                       "shop's name and identifier",
                                                       "restores or deletes it",
                                                       "cannot withdraw",
                                                       "never a private person's phone number",
                                                       "personal data of private persons",
                                                       "operator's own promotion"}
                                        << noThirdParty + QStringList{"anyone who misuses", "{feedbackMail}"};
        QTest::newRow("terms, Chinese") << "TermsBtn" << true
                                        << QStringList{"自動限制每個網路位址的報告",
                                                       "任何 24 小時內",
                                                       "服務的設定",
                                                       "disputes@example.org",
                                                       "店家名稱及識別資料",
                                                       "再恢復或刪除",
                                                       "無法撤回",
                                                       "不得填寫私人的電話號碼",
                                                       "私人的個人資料",
                                                       "營運者為自己的應用程式所做的宣傳"}
                                        << noThirdParty + QStringList{"濫用服務者", "檢舉", "{feedbackMail}"};
    }
    void panelsTellWhatTheBuildDoes()
    {
        // The column called panel holds the name of the button that opens the panel, not that of
        // the panel item.
        QFETCH(QString, panel);
        QFETCH(bool, chinese);
        QFETCH(QStringList, says);
        QFETCH(QStringList, neverSays);
        // Sets the feedback address and no service address, as reading a panel needs no answer
        // from a server.
        testkit::writeConfigOverride(R"({"feedbackMail": "disputes@example.org"})");
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(showLanguage(app, chinese));
        QVERIFY(app.click(panel));
        // The body label is looked up inside its own panel because both panels have a label of
        // this name. Any button other than PrivacyBtn is taken to open TermsPanel, so a row for a
        // third panel needs a change here.
        const QString body = app.text("PanelBodyLBL", app.item(panel == "PrivacyBtn" ? "PrivacyPanel" : "TermsPanel"));
        // Required phrases must match in case, while the forbidden ones below are searched for
        // without regard to it, so "Third-party" at the start of a sentence is found too.
        for (const QString &phrase : says)
            QVERIFY2(body.contains(phrase), qPrintable("missing: " + phrase));
        for (const QString &phrase : neverSays)
            QVERIFY2(!body.contains(phrase, Qt::CaseInsensitive), qPrintable("still says: " + phrase));
    }

    // A text panel's header is its text's first line, in either language.
    void textPanelTitlesAreTheirFirstLines_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("privacy") << "PrivacyBtn"
                                 << "PrivacyPanel"
                                 << "Privacy Policy"
                                 << "隱私權政策";
        QTest::newRow("terms") << "TermsBtn"
                               << "TermsPanel"
                               << "Terms of Use"
                               << "使用條款";
    }
    void textPanelTitlesAreTheirFirstLines()
    {
        QFETCH(QString, button);
        QFETCH(QString, panel);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        testkit::App app;
        QVERIFY(app.start());
        // The order of the two titles matters. The app starts in English, so the first pass
        // expects the English title; the press at the end of that pass switches to Chinese for the
        // second.
        for (const QString &title : {english, chinese}) {
            QVERIFY(app.click(button));
            QQuickItem *shown = app.item(panel);
            QCOMPARE(app.text("PanelTitleLBL", shown), title);
            // The body goes on from the second line, so the title is not said twice.
            QVERIFY(!app.text("PanelBodyLBL", shown).startsWith(title));
            // Pins where the body begins. Dropping two lines instead of one would also remove the
            // title, but would then lose the line with the effective date.
            QVERIFY(app.text("PanelBodyLBL", shown).startsWith(title == english ? "Effective date" : "生效日期"));
            // Leaves the panel before the language changes, so the next pass opens it anew and
            // reads header and body as they are set for the other language.
            QVERIFY(app.click("BackBtn", shown));
            QVERIFY(app.click("LanguageBtn"));
        }
    }

    // Every report outcome keeps its fixed status text and gets a hint of ours beside it, in
    // the language shown, that says what to do next.
    void reportOutcomesHaveAHint_data()
    {
        QTest::addColumn<QString>("kind"); // answer, refused
        // The whole HTTP answer the server is to give. It is empty for the refused row, where no
        // server is reached.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("hint");
        auto ok = [](const char *body) { return ScriptedServer::ok(body); };
        // Must be the same text the test puts into the status label before it sends the report, as
        // the last row expects to find it untouched.
        const QString unchanged = QStringLiteral("previous status");
        QTest::newRow("unreachable") << "refused" << QByteArray() << "Can not add to DB."
                                     << "hintUnreachable";
        // An answer of 503 is treated like no answer at all, with the same status and hint as the
        // refused connection above it.
        QTest::newRow("HTTP error") << "answer" << ScriptedServer::status(503, "Service Unavailable", "")
                                    << "Can not add to DB."
                                    << "hintUnreachable";
        // Here the service did answer, with ERROR in the body. The fixed status is the same as for
        // an unreachable service, so the hint is what tells the user the two apart.
        QTest::newRow("store failure") << "answer" << ok("ERROR") << "Can not add to DB."
                                       << "hintStoreFailure";
        QTest::newRow("already listed") << "answer" << ok("DUPLICATE") << "Already Existed."
                                        << "hintDuplicate";
        QTest::newRow("wrong code") << "answer" << ok("FAIL1") << "FAIL1"
                                    << "hintWrongCode";
        QTest::newRow("refused field") << "answer" << ok("FAIL2") << "FAIL2"
                                       << "hintRefusedField";
        QTest::newRow("too fast") << "answer" << ok("666") << "不能加太快"
                                  << "hintTooFast";
        // CREATED is the service's answer for the daily limit, not for success; a report that was
        // added is answered with OK.
        QTest::newRow("daily limit") << "answer" << ok("CREATED") << "到達每天加入上限 \n Reached Daily Limit"
                                     << "hintDailyLimit";
        QTest::newRow("added") << "answer" << ok("OK") << "已加入 Added"
                               << "hintAdded";
        QTest::newRow("no outcome") << "answer" << ok("Maybe later") << unchanged << "hintUnknown";
    }
    void reportOutcomesHaveAHint()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, raw);
        QFETCH(QString, status);
        QFETCH(QString, hint);
        ScriptedServer server;
        // With nothing scripted the refused row leaves the server as it is, and the base address
        // chosen below keeps the app from calling it.
        if (!raw.isEmpty())
            server.script(ScriptedServer::Insert, raw);
        testkit::writeConfigOverride(config(kind == "refused" ? ScriptedServer::refusingBase() : server.base()));
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ReportBtn"));
        QVERIFY(!app.shown("ADDTyrantHintLBL")); // nothing to say before an outcome
        // A known text in the label separates a status left alone from one that was cleared, and
        // in the other rows proves that the outcome replaced what was there.
        app.item("ADDTyrantStatusLBL")->setProperty("text", "previous status");
        app.item("TyrantNameInput")->setProperty("text", "Lucky Dragon");
        // Letters and digits only, so the filter that removes symbols from this field has nothing
        // to change.
        app.item("TyrantIDInput")->setProperty("text", "AB123456");
        app.item("TyrantEventInput")->setProperty("text", "Charged twice and refused a refund.");
        QVERIFY(app.click("AddBtn"));
        // AddBtn by itself just asks for confirmation; the report is sent from this button.
        QVERIFY(app.click("ConfirmBtn"));
        QTRY_VERIFY(!app.shown("ConfirmPanel"));
        // Both waits come before any label is read, because the answer arrives later than the
        // click. The button being enabled again marks the end of the request.
        QTRY_VERIFY(app.item("AddBtn")->isEnabled());

        QCOMPARE(app.text("ADDTyrantStatusLBL"), status);
        QVERIFY(app.shown("ADDTyrantHintLBL"));
        // The expected hint is fetched from the chrome table by its key, so the hint may be
        // reworded without touching this test, whereas the status is spelled out and may not.
        QCOMPARE(app.text("ADDTyrantHintLBL"), chrome(hint.toLatin1(), false));
        // Spoken with the status when it arrives.
        QCOMPARE(testkit::accessibleOf(app.item("ADDTyrantStatusLBL"))->text(QAccessible::Description),
                 chrome(hint.toLatin1(), false));
        // The hint follows the language; the fixed status does not change.
        QVERIFY(app.click("BackBtn", app.item("AddRentTyrantCanvas")));
        QVERIFY(app.click("LanguageBtn"));
        // Opening the screen again must not wipe the outcome: the hint is still there, now in
        // Chinese, beside the same status.
        QVERIFY(app.click("ReportBtn"));
        QCOMPARE(app.text("ADDTyrantHintLBL"), chrome(hint.toLatin1(), true));
        QCOMPARE(app.text("ADDTyrantStatusLBL"), status);
        // No figure of the service's limits is written into the app.
        for (bool chinese : {false, true})
            QVERIFY(!chrome(hint.toLatin1(), chinese).contains(QRegularExpression("\\d")));
    }

    // The system's own texts stand exactly as they are, whatever was reworded around them.
    void fixedTextsStand_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("fixed");
        struct Star
        {
            // The rows below are filled by position, in this order: key, Chinese title, English
            // title, good stars, bad stars, and then the number of English paragraphs.
            const char16_t *key, *zhTitle, *enTitle, *good, *bad;
            std::size_t english;
        };
        // The texts are compared character by character, spaces included: the good stars of RAT
        // end in two spaces, and those must stay. Titles do not follow from keys either, as COW is
        // titled OX and HEN is titled ROOSTER.
        static const Star kRows[] = {
            {u"RAT", u"鼠", u"Rat", u"「陌越」、「歲合」、「玉堂」  ", u"「病符」", 4},
            {u"COW", u"牛", u"OX", u"「華蓋」", u"「的煞」、「劍鋒」、「伏屍」", 3},
            {u"TIGER", u"虎", u"Tiger", u"「紅鸞」、「太陽」", u"「劫煞」、「天空」、「晦氣」、「孤辰」 ", 4},
            {u"RABBIT", u"兔", u"Rabbit", u"/", u"「囚獄」、「喪門」、「災煞」、「披頭」", 2},
            {u"DRAGON", u"龍", u"Dragon", u"「太陰」", u"「貫索」、「卒暴」、「天煞」、「勾神」", 3},
            {u"SNAKE", u"蛇", u"Snake", u"「三台」、「天解」、「金輿」",
             u"「官符」、「五鬼」、「天哭」、「地煞」、「年符」 、「指背」", 3},
            {u"HORSE", u"馬", u"Horse", u"「咸池」、「月德」", u"「小耗」、「死符」", 2},
            {u"SHEEP", u"羊", u"Sheep", u"「地解」", u"「大耗」、「月煞」、「豹尾」、「闌干」", 2},
            {u"MONKEY", u"猴", u"Monkey", u"「天喜」、「龍德」 、「紫微」、「貴人」",
             u"「亡神」、「天官符」 、「紅艷」、「天厄」、「暴敗」", 3},
            {u"HEN", u"雞", u"ROOSTER", u"「八座」、「將星」、「天解」、「解神」、「金匱」",
             u"「血刃」、「浮沉」、「大煞」 ", 2},
            {u"DOG", u"狗", u"Dog", u"「天德」、「福星」、「扳鞍」", u"「寡宿」、「卷舌」、「紋煞」、「三刑」", 2},
            {u"PIG", u"豬", u"Pig", u"「驛馬」", u"「吊客」、「天狗」", 4},
        };
        for (int i = 0; i < 12; ++i) {
            // The two tables are matched by index, from RAT at 0 to PIG at 11. If the app's signs
            // were put in another order, the key rows would fail first and show it.
            const almanac::SignRow &row = almanac::signAt(i);
            const Star &s = kRows[i];
            const QByteArray name = QString::fromUtf16(s.key).toLatin1();
            QTest::newRow(name + " key") << toQString(row.key) << QString::fromUtf16(s.key);
            QTest::newRow(name + " titles") << toQString(row.zhTitle) + "/" + toQString(row.enTitle)
                                            << QString::fromUtf16(s.zhTitle) + "/" + QString::fromUtf16(s.enTitle);
            QTest::newRow(name + " good stars") << toQString(row.goodStars) << QString::fromUtf16(s.good);
            QTest::newRow(name + " bad stars") << toQString(row.badStars) << QString::fromUtf16(s.bad);
            // The columns hold strings, so the counts are turned into text to share them: for RAT,
            // "4" is compared with "4".
            QTest::newRow(name + " English paragraphs") << QString::number(row.enCount) << QString::number(s.english);
        }
        // Index 5 is the last of the six Chinese paragraphs, the one under the heading 特別注意. For
        // these two signs it is a lone slash, which has to stay.
        QTest::newRow("RAT special") << toQString(almanac::signAt(0).zh[5]) << "/";
        QTest::newRow("HORSE special") << toQString(almanac::signAt(6).zh[5]) << "/";

        const almanac::SignRow &pig = almanac::signAt(11);
        // One sign is held in full: six Chinese paragraphs, then the four English ones that its
        // row above counts. Spelling, punctuation and the spaces after commas are part of what is
        // fixed, so do not tidy them.
        const char16_t *const kPig[] = {
            u"整體運勢平平, 對於屬豬的朋友來說是比較平靜的一年。而「驛馬」星, 關係, 在外工作者會較為有利。",
            u"工作運勢平平, 如於外地工作者運勢較好, 亦有利不停外出工作者。",
            u"財富運勢平平。",
            u"感情運勢平平, 關係保持穩定而平淡。",
            u"健康情況良好, 「天狗」影響兒童較多, 注意利器",
            u"今年為穩定平淡的一年, 以不變應萬變吧",
            u"Might meet good people durings travels",
            u"Changing jobs or work environment might be good for you.",
            u"Might be in emotionally unstable this year. Stay confident. Share with friends and family might help.",
            u"Might spend quite a lot of savings like in moving houses. Yet, it does not mean bad in making wealth. For males, please be aware of having accidents.",
        };
        // The first six entries are read from zh and the rest from en: i = 5 gives zh[5], i = 6
        // gives en[0] and i = 9 gives en[3]. Row names count from 1, so i = 6 is "PIG paragraph
        // 7".
        for (std::size_t i = 0; i < 10; ++i)
            QTest::newRow(QByteArray("PIG paragraph ") + QByteArray::number(static_cast<qsizetype>(i) + 1))
                << toQString(i < 6 ? pig.zh[i] : pig.en[i - 6]) << QString::fromUtf16(kPig[i]);

        // The expected headings, in the app's order: two for the stars, then one for each of the
        // six Chinese paragraphs. They are matched by index with almanac::kHeadings, so a heading
        // added there needs its entry here at the same place.
        const char16_t *const kHeadings[]
            = {u"吉星:", u"煞星:", u"整體運勢:", u"工作運勢:", u"財運:", u"愛情運勢:", u"健康:", u"特別注意:"};
        for (std::size_t i = 0; i < almanac::kHeadings.size(); ++i)
            QTest::newRow(almanac::kHeadings[i].titleLabel)
                << toQString(almanac::kHeadings[i].text) << QString::fromUtf16(kHeadings[i]);

        // These texts are asked of statusText directly, without a screen or a server; the outcome
        // test above reads them off the label. An answer that is no outcome has no entry, as it
        // leaves the status as it was.
        const std::pair<InsertOutcome, const char16_t *> kStatus[] = {
            {InsertOutcome::StoreFailure, u"Can not add to DB."},
            {InsertOutcome::Duplicate, u"Already Existed."},
            {InsertOutcome::Failure1, u"FAIL1"},
            {InsertOutcome::Failure2, u"FAIL2"},
            {InsertOutcome::TooFast, u"不能加太快"},
            {InsertOutcome::Added, u"已加入 Added"},
            {InsertOutcome::DailyLimit, u"到達每天加入上限 \n Reached Daily Limit"},
        };
        for (const auto &[outcome, text] : kStatus)
            QTest::newRow(("status " + QString::fromUtf16(text)).toUtf8())
                << registry::AddRentTyrantScript::statusText(outcome) << QString::fromUtf16(text);
    }
    void fixedTextsStand()
    {
        QFETCH(QString, actual);
        QFETCH(QString, fixed);
        // The whole strings must be equal, so a single space or line break more or less is a
        // failure.
        QCOMPARE(actual, fixed);
    }

    // The titles the controllers set, read off the screens in both languages: the chrome
    // around them changes with the language, they do not.
    void fixedTitlesStandInBothLanguages()
    {
        ScriptedServer server;
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        // The first pass runs in English and the second in Chinese, after the press at the end of
        // the loop. The expected texts are the same in both, since each already holds its two
        // languages.
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(app.click("FindBtn"));
            // Both screens have a label called TitleLBL, so the lookup is limited to the canvas
            // that is open.
            QCOMPARE(app.text("TitleLBL", app.item("MainCanvas")), QString("黑店記錄冊 \n List of Black Shop"));
            QVERIFY(app.click("BackBtn", app.item("MainCanvas")));
            QVERIFY(app.click("ReportBtn"));
            QCOMPARE(app.text("TitleLBL", app.item("AddRentTyrantCanvas")), QString("報告黑店 \n Report Black Shop"));
            QCOMPARE(app.text("AddBtnLBL", app.item("AddRentTyrantCanvas")),
                     QString("加入此黑店記錄 \n Add Black Shop To List"));
            QVERIFY(app.click("BackBtn", app.item("AddRentTyrantCanvas")));
            QVERIFY(app.click("LanguageBtn"));
        }
    }
};

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header. Without it the class would lack its meta-object code, and the test would
// not link.
PARVELLAN_UI_TEST_MAIN(WordingTest)
#include "tst_wording.moc"
