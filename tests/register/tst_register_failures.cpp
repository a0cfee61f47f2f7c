// The register's screens when something goes wrong. The record list: every failed list
// request says so in the language shown, offers to try again, and never leaves rows of
// another search under the search shown; what the list does with an answer is unchanged.
// The report form: a refused field says its rule and length and takes focus, a slow send
// keeps Confirm out of reach, and the answer is brought into sight once the confirmation has
// gone. Real clicks, keys and drags in the real layout against a scripted loopback server.

#include "tests/support/AccessibleTree.h"
#include "tests/support/AppHarness.h"
#include "tests/register/ListRows.h"
#include "tests/support/MainCanvasProbe.h"
#include "tests/register/RegisterFixture.h"
#include "tests/register/ScriptedServer.h"

#include "register/MainCanvasScript.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using registry::MainCanvasScript;
using testkit::entries;
using testkit::MainCanvasProbe;

namespace {

// How the list's requests can come to nothing.
enum class Failing { Refused, HttpError, Stalled, ServiceTimeout };

// Scripts the next list answer as that failure (a refusal needs another address instead).
void scriptFailure(ScriptedServer &server, Failing how)
{
    switch (how) {
    case Failing::HttpError:
        server.script(ScriptedServer::List, ScriptedServer::status(503, "Service Unavailable", ""));
        break;
    case Failing::Stalled: server.script(ScriptedServer::List, {}, ScriptedServer::Kind::Stall); break;
    case Failing::ServiceTimeout: server.script(ScriptedServer::List, ScriptedServer::ok("TIMEOUT")); break;
    case Failing::Refused: break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Failing)

class RegisterFailuresTest : public QObject
{
    Q_OBJECT

    static QString failureText(Failing how, bool chinese)
    {
        if (how == Failing::ServiceTimeout)
            return chinese ? QStringLiteral("記錄冊暫時沒有回應")
                           : QStringLiteral("The register did not answer in time");
        return chinese ? QStringLiteral("無法載入記錄") : QStringLiteral("The entries could not be loaded");
    }

    static void failingWays()
    {
        QTest::addColumn<Failing>("how");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("refused, English") << Failing::Refused << false;
        QTest::newRow("refused, Chinese") << Failing::Refused << true;
        QTest::newRow("HTTP 503") << Failing::HttpError << false;
        QTest::newRow("no answer in time") << Failing::Stalled << true;
        QTest::newRow("the service's TIMEOUT") << Failing::ServiceTimeout << false;
    }

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    // The list opened while the register cannot be had: a notice in the language shown with
    // what to do, a retry that works once the register answers, and the notice gone then.
    void firstOpenFails()
    {
        QFETCH(Failing, how);
        QFETCH(bool, chinese);
        QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::Taiwan)
                                    : QLocale(QLocale::English, QLocale::UnitedKingdom));
        testkit::RegisterFixture f;
        scriptFailure(f.server, how);
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        QVERIFY(f.start(
            testkit::registerConfig(how == Failing::Refused ? ScriptedServer::refusingBase() : f.server.base())));
        if (how != Failing::ServiceTimeout)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("."));
        QVERIFY(f.answered([&] { return f.app.click("FindBtn"); }));

        QVERIFY(f.app.shown("ListFailureLbl"));
        QCOMPARE(f.app.text("ListFailureLbl"), failureText(how, chinese));
        QVERIFY(f.app.shown("ListFailureHintLbl"));
        QVERIFY(!f.app.text("ListFailureHintLbl").isEmpty());
        QVERIFY(f.app.shown("ListRetryBtn"));
        QCOMPARE(rowNames(f.app), QStringList{});
        QVERIFY(!f.app.shown("NoResultLbl"));
        // Said at once, with what to do next.
        QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(f.app.item("ListFailureLbl"));
        QCOMPARE(notice->role(), QAccessible::AlertMessage);
        QVERIFY(notice->text(QAccessible::Name).contains(f.app.text("ListFailureHintLbl")));

        if (how == Failing::Refused)
            return; // nothing will ever answer there
        QVERIFY(f.answered([&] { return f.app.click("ListRetryBtn"); }));
        QCOMPARE(rowNames(f.app), QStringList({"Shop1", "Shop2", "Shop3"}));
        QVERIFY(!f.app.shown("ListFailureLbl"));
        QVERIFY(!f.app.shown("ListRetryBtn"));
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("1"));
        QCOMPARE(f.server.last(ScriptedServer::List)->field("SearchText"), QString(""));
    }
    void firstOpenFails_data() { failingWays(); }

    // The notice follows the language when it is switched while shown.
    void noticeFollowsTheLanguage()
    {
        testkit::RegisterFixture f;
        QVERIFY(f.start(testkit::registerConfig(ScriptedServer::refusingBase())));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Connection refused"));
        QVERIFY(f.answered([&] { return f.app.click("FindBtn"); }));
        QCOMPARE(f.app.text("ListFailureLbl"), failureText(Failing::Refused, false));
        QTest::keyClick(f.app.window(), Qt::Key_Escape);
        QVERIFY(f.app.shown("IndexCanvas"));
        QVERIFY(f.app.click("LanguageBtn"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Connection refused"));
        QVERIFY(f.answered([&] { return f.app.click("FindBtn"); }));
        QCOMPARE(f.app.text("ListFailureLbl"), failureText(Failing::Refused, true));
    }

    // A search that fails takes away the rows of the earlier search rather than leave them
    // under its text; the same search failing again keeps the rows it had brought.
    void failedSearchLeavesNoOtherRows()
    {
        QFETCH(Failing, how);
        if (how == Failing::Refused)
            QSKIP("needs a server that answers first");
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        scriptFailure(f.server, how);
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(7, 2, "Phone")));
        scriptFailure(f.server, how);
        QVERIFY(f.start());
        QVERIFY(f.answered([&] { return f.app.click("FindBtn"); }));
        QCOMPARE(rowNames(f.app), QStringList({"Shop1", "Shop2", "Shop3"}));

        f.app.item("SearchField")->setProperty("text", "phone");
        if (how != Failing::ServiceTimeout)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("."));
        QVERIFY(f.answered([&] { return f.app.click("RefreshBtn"); }));
        QCOMPARE(rowNames(f.app), QStringList{});
        QVERIFY(f.app.shown("ListFailureLbl"));
        QCOMPARE(f.app.text("SearchField"), QString("phone"));

        QVERIFY(f.answered([&] { return f.app.click("ListRetryBtn"); }));
        QCOMPARE(f.server.last(ScriptedServer::List)->field("SearchText"), QString("phone"));
        QCOMPARE(rowNames(f.app), QStringList({"Phone7", "Phone8"}));
        QVERIFY(!f.app.shown("ListFailureLbl"));

        // The same search again, failing: its rows still answer the text shown.
        if (how != Failing::ServiceTimeout)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("."));
        QVERIFY(f.answered([&] { return f.app.click("RefreshBtn"); }));
        QCOMPARE(rowNames(f.app), QStringList({"Phone7", "Phone8"}));
        QVERIFY(f.app.shown("ListFailureLbl"));
    }
    void failedSearchLeavesNoOtherRows_data() { failingWays(); }

    // A next page that fails keeps the rows shown, says so beneath them, and its retry asks
    // for the same page again and appends it; the end of the register is said when reached.
    void failedNextPage()
    {
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 8)));
        f.server.script(ScriptedServer::List, ScriptedServer::status(500, "Internal Server Error", ""));
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(9, 8)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok("No rows"));
        QVERIFY(f.start());
        f.app.window()->resize(390, 844);
        QVERIFY(f.answered([&] { return f.app.click("FindBtn"); }));
        MainCanvasScript *script = f.listScript();
        QCOMPARE(rowNames(f.app).size(), 8);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Internal Server Error"));
        QVERIFY(f.answered([&] {
            for (int tries = 0; tries < 10 && f.server.count(ScriptedServer::List) == 1; ++tries)
                if (!f.app.pull(f.app.item("scrollView"), -600))
                    return false;
            return true;
        }));
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("2"));
        QCOMPARE(rowNames(f.app).size(), 8);
        QVERIFY(f.app.shown("ListFailureLbl"));
        // Beneath the rows, where the user is.
        QQuickItem *lastRow = f.app.item("scrollContent")->childItems().constLast();
        QVERIFY(f.app.item("ListFailureLbl")->mapToScene(QPointF(0, 0)).y()
                > lastRow->mapToScene(QPointF(0, lastRow->height())).y());
        QVERIFY(!f.app.shown("ListEndLbl"));

        QVERIFY(f.answered([&] { return f.app.click("ListRetryBtn"); }));
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("2"));
        QCOMPARE(rowNames(f.app).size(), 16);
        QVERIFY(!f.app.shown("ListFailureLbl"));
        QCOMPARE(MainCanvasProbe(script).totalRow(), 18);

        QVERIFY(f.answered([&] {
            for (int tries = 0; tries < 10 && f.server.count(ScriptedServer::List) == 3; ++tries)
                if (!f.app.pull(f.app.item("scrollView"), -600))
                    return false;
            return true;
        }));
        QCOMPARE(f.app.text("LoadNextPageLbl"), QString("End of Records"));
        QVERIFY(f.app.shown("ListEndLbl"));
        QCOMPARE(QAccessible::queryAccessibleInterface(f.app.item("ListEndLbl"))->role(), QAccessible::AlertMessage);
        QCOMPARE(rowNames(f.app).size(), 16);
    }

    // --- Report form -------------------------------------------------------------------

    void refusedFieldsSayWhy()
    {
        testkit::RegisterFixture f;
        QVERIFY(f.start());
        QVERIFY(f.app.click("ReportBtn"));
        testkit::fillReport(f.app, QStringLiteral(" A "), QString(71, QLatin1Char('x')), QString(19, QLatin1Char('y')));
        QQuickItem *add = f.app.item("AddBtn");
        add->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.app.window(), Qt::Key_Return);
        QVERIFY(!f.app.shown("ConfirmPanel"));
        // The fixed marks, and beside them the rule and the length as counted (trimmed).
        for (const char *mark : {"TyrantNameErrorLBL", "TyrantIDErrorLBL", "TyrantEventErrorLBL"})
            QCOMPARE(f.app.text(mark), QString("*"));
        QCOMPARE(f.app.text("TyrantNameProblemLBL"), QString("Needs 2 to 20 characters; it has 1."));
        QCOMPARE(f.app.text("TyrantIDProblemLBL"), QString("Needs 2 to 70 characters; it has 71."));
        QCOMPARE(f.app.text("TyrantEventProblemLBL"), QString("Needs 20 to 200 characters; it has 19."));
        for (const char *line : {"TyrantNameProblemLBL", "TyrantIDProblemLBL", "TyrantEventProblemLBL"})
            QVERIFY(f.app.shown(line));
        QCOMPARE(f.app.window()->activeFocusItem(), f.app.item("TyrantNameInput"));
        QVERIFY(
            testkit::accessibleOf(f.app.item("TyrantIDInput"))->text(QAccessible::Description).contains("it has 71"));

        // Mended, the lines go with the marks on the next add.
        testkit::fillReport(f.app, QStringLiteral("Lucky Dragon"), QStringLiteral("AB123456"),
                            QStringLiteral("Charged twice and refused a refund."));
        add->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.app.window(), Qt::Key_Return);
        QVERIFY(f.app.shown("ConfirmPanel"));
        QVERIFY(!f.app.item("TyrantNameProblemLBL")->isVisible());
    }

    void answerComesIntoSight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("320x480 added") << QSize(320, 480) << QByteArray("OK");
        QTest::newRow("844x390 duplicate") << QSize(844, 390) << QByteArray("Duplicate entry");
    }
    // A slow send keeps Confirm out of reach and says it is sending; the answer is then in
    // sight and has focus, once the confirmation has gone.
    void answerComesIntoSight()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, answer);
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::Insert, ScriptedServer::ok(answer), ScriptedServer::Kind::Hold);
        QVERIFY(f.start());
        f.app.window()->resize(size);
        QTRY_COMPARE(f.app.window()->size(), size);
        QVERIFY(f.app.click("ReportBtn"));
        testkit::fillReport(f.app, QStringLiteral("Lucky Dragon"), QStringLiteral("AB123456"),
                            QStringLiteral("Charged twice and refused a refund."));
        f.app.item("AddBtn")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.app.window(), Qt::Key_Return);
        QVERIFY(f.app.shown("ConfirmPanel"));
        QVERIFY(f.app.click("ConfirmBtn"));
        QTRY_COMPARE(f.server.count(ScriptedServer::Insert), 1);

        QVERIFY(f.app.shown("SendingLBL"));
        QCOMPARE(f.app.window()->activeFocusItem(), f.app.item("SendingLBL"));
        QVERIFY(!f.app.item("ConfirmBtn")->isEnabled());
        for (QAccessibleInterface *element : testkit::accessibleElements(f.app.window()))
            QVERIFY(!testkit::showing(element) || element->object() != f.app.item("ConfirmBtn"));

        f.server.releaseHeld();
        QTRY_VERIFY(!f.app.shown("ConfirmPanel"));
        QQuickItem *status = f.app.item("ADDTyrantStatusLBL");
        QTRY_COMPARE(f.app.window()->activeFocusItem(), status);
        QVERIFY(!status->property("text").toString().isEmpty());
        const QRectF drawn = status->mapRectToScene(status->boundingRect());
        QVERIFY2(QRectF(QPointF(0, 0), f.app.window()->size()).contains(drawn), "the answer is out of sight");
    }

    // An answer to an older request does not raise a notice over a newer one's rows.
    void olderFailureAfterNewerAnswer()
    {
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        f.server.script(ScriptedServer::List, ScriptedServer::status(502, "Bad Gateway", ""),
                        ScriptedServer::Kind::Hold);
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(5, 1, "Tea")));
        QVERIFY(f.start());
        QVERIFY(f.answered([&] { return f.app.click("FindBtn"); }));
        f.app.item("SearchField")->setProperty("text", "phone");
        QVERIFY(f.app.click("RefreshBtn"));
        QTRY_COMPARE(f.server.count(ScriptedServer::List), 2);
        f.app.item("SearchField")->setProperty("text", "tea");
        QVERIFY(f.answered([&] { return f.app.click("RefreshBtn"); }));
        QCOMPARE(rowNames(f.app), QStringList{"Tea5"});
        // The held request now fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Bad Gateway"));
        QVERIFY(f.answered([&] {
            f.server.releaseHeld();
            return true;
        }));
        QCOMPARE(rowNames(f.app), QStringList{"Tea5"});
        QVERIFY(!f.app.shown("ListFailureLbl"));
    }
};

PARVELLAN_UI_TEST_MAIN(RegisterFailuresTest)
#include "tst_register_failures.moc"
