// The record list and the report form in the real layout, driven by real clicks, key presses
// and touch drags, against a scripted loopback server that gives the exact odd answers.

#include "AppHarness.h"
#include "ListRows.h"
#include "MainCanvasProbe.h"
#include "ScriptedServer.h"

#include "platform/Elements.h"
#include "platform/HttpClient.h"
#include "register/AddRentTyrantScript.h"
#include "register/MainCanvasScript.h"
#include "register/Protocol.h"

#include <QDate>
#include <algorithm>
#include <QGuiApplication>
#include <QLocale>
#include <QNetworkReply>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using registry::MainCanvasScript;
using testkit::MainCanvasProbe;

namespace {

QByteArray entries(int from, int count, const QByteArray &prefix = "Shop")
{
    QByteArray body;
    for (int no = from; no < from + count; ++no)
        body += "TyrantNo:" + QByteArray::number(no) + "||TyrantName:" + prefix + QByteArray::number(no)
                + "||TyrantID:AB" + QByteArray::number(100000 + no) + "||TyrantYear:2020"
                + "||TyrantEvent:Charged twice and refused a refund||EstablishedDate:2021-01-02T03:04:05.000Z"
                + "||EstablishedIP:127.0.*.*||Status:0;;;";
    return body;
}

QByteArray config(const QString &base, const QString &accessCode = QStringLiteral("k7Qm2Xv9Rb"))
{
    return QStringLiteral(R"({"serviceBaseAddress": "%1", "accessCode": "%2", "requestTimeoutSeconds": 1})")
        .arg(base, accessCode)
        .toUtf8();
}

// Every message while it lives, to show what was and what was never written to the log.
class CapturedLog
{
public:
    CapturedLog()
    {
        current = this;
        previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (current)
            current->lines.append(message);
        previous(type, context, message);
    }
    static inline CapturedLog *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

class RegisterScreensTest : public QObject
{
    Q_OBJECT

    MainCanvasScript *listScript(testkit::App &app)
    {
        return app.item("MainCanvas")->findChild<MainCanvasScript *>();
    }

    // Opens the list from the home screen and waits for the answer to its reset request;
    // nullptr, having said why, when that does not happen.
    [[nodiscard]] MainCanvasScript *openList(testkit::App &app, ScriptedServer &server)
    {
        const int before = server.count(ScriptedServer::List);
        if (!app.click("FindBtn"))
            return nullptr;
        MainCanvasScript *script = listScript(app);
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        if (!QTest::qWaitFor([&] { return answered.count() == 1; })) {
            qWarning("the list's reset request got no answer");
            return nullptr;
        }
        if (server.count(ScriptedServer::List) != before + 1) {
            qWarning("opening the list sent %d requests", server.count(ScriptedServer::List) - before);
            return nullptr;
        }
        return script;
    }

    // Real drags up the list until it has been pulled past its bottom far enough to ask for
    // the next page (the list may need a few to get there); false when it never asks.
    [[nodiscard]] bool dragUntilRequested(testkit::App &app, ScriptedServer &server)
    {
        const int before = server.count(ScriptedServer::List);
        for (int tries = 0; tries < 10 && server.count(ScriptedServer::List) == before; ++tries)
            if (!app.pull(app.item("scrollView"), -600))
                return false;
        if (!QTest::qWaitFor([&] { return server.count(ScriptedServer::List) == before + 1; })) {
            qWarning("dragging sent %d requests for the next page", server.count(ScriptedServer::List) - before);
            return false;
        }
        return true;
    }

    void fillReport(testkit::App &app, const QString &name, const QString &id, const QString &event)
    {
        app.item("TyrantNameInput")->setProperty("text", name);
        app.item("TyrantIDInput")->setProperty("text", id);
        app.item("TyrantEventInput")->setProperty("text", event);
    }

private slots:
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        MainCanvasScript::NeedRefresh = true;
    }
    void cleanup() { testkit::writeConfigOverride({}); }

    // --- Record list ------------------------------------------------------------------------

    void listAnswers_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("noResult");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("totalRow");
        QTest::addColumn<QString>("logged"); // a debug line the answer must write, if any
        const QStringList before{"Shop1", "Shop2", "Shop3"};
        QTest::newRow("TIMEOUT: nothing changes") << ScriptedServer::ok("TIMEOUT") << before << false << "Next Page" << 0 << "";
        QTest::newRow("No rows on page 1") << ScriptedServer::ok("No rows") << QStringList{} << true << "End of Records" << 0
                                           << "";
        QTest::newRow(";;; is one empty entry") << ScriptedServer::ok(";;;") << QStringList{""} << false << "Next Page" << 2
                                                << "";
        QTest::newRow("text after the last ;;; is lost")
            << ScriptedServer::ok(entries(10, 1) + "TyrantNo:99||TyrantName:Lost") << QStringList{"Shop10"} << false
            << "Next Page" << 2 << "";
        QTest::newRow("two entries") << ScriptedServer::ok(entries(20, 2)) << QStringList{"Shop20", "Shop21"} << false
                                     << "Next Page" << 3 << "";
        QTest::newRow("HTTP 500: logged only") << ScriptedServer::status(500, "Internal Server Error", "Two entries;;;")
                                               << before << false << "Next Page" << 0 << "Internal Server Error";
    }
    void listAnswers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, names);
        QFETCH(bool, noResult);
        QFETCH(QString, notice);
        QFETCH(int, totalRow);
        QFETCH(QString, logged);
        ScriptedServer server;
        server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        server.script(ScriptedServer::List, raw);
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        MainCanvasScript *script = openList(app, server);
        QVERIFY(script);
        QCOMPARE(rowNames(app), QStringList({"Shop1", "Shop2", "Shop3"}));
        QCOMPARE(MainCanvasProbe(script).totalRow(), 4);

        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        app.item("SearchField")->setProperty("text", "shop");
        QVERIFY(app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(rowNames(app), names);
        QCOMPARE(app.shown("NoResultLbl"), noResult);
        QCOMPARE(app.text("LoadNextPageLbl"), notice);
        QCOMPARE(MainCanvasProbe(script).totalRow(), totalRow);
        QCOMPARE(server.last(ScriptedServer::List)->field("SearchText"), QString("shop"));
    }

    void listFailures_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("logged");
        QTest::newRow("connection refused") << true << "Connection refused";
        QTest::newRow("stalled answer times out") << false << "no complete answer from .* within 1 s";
    }
    void listFailures()
    {
        QFETCH(bool, refused);
        QFETCH(QString, logged);
        ScriptedServer server;
        server.script(ScriptedServer::List, {}, ScriptedServer::Kind::Stall);
        testkit::writeConfigOverride(config(refused ? ScriptedServer::refusingBase() : server.base()));
        testkit::App app;
        QVERIFY(app.start());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        QVERIFY(app.click("FindBtn"));
        MainCanvasScript *script = listScript(app);
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        // The busy indicator shows while the request is on its way, and goes with it.
        QTRY_VERIFY(app.shown("ListBusy"));
        QTRY_COMPARE(answered.count(), 1);
        QVERIFY(!app.shown("ListBusy"));
        QCOMPARE(rowNames(app), QStringList{});
        QVERIFY(!app.shown("NoResultLbl"));
        QVERIFY(!MainCanvasProbe(script).isReady());
    }

    void pagingByRealDrags()
    {
        ScriptedServer server;
        server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 10)));
        server.script(ScriptedServer::List, ScriptedServer::ok(entries(11, 5)));
        server.script(ScriptedServer::List, ScriptedServer::ok("No rows"));
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        MainCanvasScript *script = openList(app, server);
        QVERIFY(script);
        QCOMPARE(rowNames(app).size(), 10);
        QCOMPARE(MainCanvasProbe(script).totalRow(), 11);
        QCOMPARE(app.item("LoadNextPageLbl")->scale(), 0.0);
        app.screenshot("register-list");

        QQuickItem *notice = app.item("LoadNextPageLbl");
        double largest = 0;
        connect(notice, &QQuickItem::scaleChanged, this, [&] { largest = std::max(largest, notice->scale()); });
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        QVERIFY(dragUntilRequested(app, server));
        QCOMPARE(largest, 1.0); // the notice grew to full size before the page was asked for
        QCOMPARE(server.last(ScriptedServer::List)->field("CurrentPage"), QString("2"));
        QCOMPARE(server.last(ScriptedServer::List)->field("SearchText"), QString(""));
        QTRY_COMPARE(answered.count(), 1);

        // The next page's rows go into slots 11 onward, after the page's one spare slot.
        QCOMPARE(MainCanvasProbe(script).totalRow(), 17);
        QVERIFY(MainCanvasProbe(script).rowAt(9));
        QVERIFY(!MainCanvasProbe(script).rowAt(10));
        QVERIFY(MainCanvasProbe(script).rowAt(11));
        QVERIFY(MainCanvasProbe(script).rowAt(15));
        QCOMPARE(rowNames(app).size(), 15);
        QCOMPARE(rowNames(app).last(), QString("Shop15"));

        QVERIFY(dragUntilRequested(app, server));
        QCOMPARE(server.last(ScriptedServer::List)->field("CurrentPage"), QString("3"));
        QTRY_COMPARE(answered.count(), 2);
        QCOMPARE(app.text("LoadNextPageLbl"), QString("End of Records"));
        QCOMPARE(rowNames(app).size(), 15);
        QVERIFY(!app.shown("NoResultLbl"));

        // After "No rows" on a next page nothing more is asked for until a reset.
        for (int i = 0; i < 3; ++i)
            QVERIFY(app.pull(app.item("scrollView"), -600));
        QCOMPARE(server.count(ScriptedServer::List), 3);
        QVERIFY(MainCanvasProbe(script).needToLoadNextDataSet());
    }

    void twoRequestsApplyInArrivalOrder()
    {
        ScriptedServer server;
        server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 10)));
        server.script(ScriptedServer::List, ScriptedServer::ok(entries(11, 2, "Late")), ScriptedServer::Kind::Hold);
        server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 2, "Found")));
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        MainCanvasScript *script = openList(app, server);
        QVERIFY(script);
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);

        QVERIFY(dragUntilRequested(app, server)); // page 2, held back by the server
        app.item("SearchField")->setProperty("text", "found");
        QVERIFY(app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(rowNames(app), QStringList({"Found1", "Found2"}));
        QVERIFY(app.shown("ListBusy")); // the held page is still on its way

        server.releaseHeld();
        QTRY_COMPARE(answered.count(), 2);
        // Applied as it came, after the refresh, with nothing cancelled: a first page again.
        QCOMPARE(rowNames(app), QStringList({"Late11", "Late12"}));
        QVERIFY(!app.shown("ListBusy"));
    }

    void rowSlotsRunOut()
    {
        ScriptedServer server;
        for (int page = 0; page < 3; ++page)
            server.script(ScriptedServer::List, ScriptedServer::ok(entries(page * 400 + 1, 400)));
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        MainCanvasScript *script = openList(app, server);
        QVERIFY(script);
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        QQuickItem *bar = app.item("scrollBar");
        for (int page = 2; page <= 3; ++page) {
            if (page == 3)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("1000 row slots .* 202 entries of this page are not shown"));
            platform::setScrollValue(bar, 0);
            QVERIFY(dragUntilRequested(app, server));
            QTRY_COMPARE(answered.count(), page - 1);
        }
        // Slots 0-399, 401-800 and 802-999 hold rows; nothing is written past the last slot.
        QCOMPARE(rowNames(app).size(), 400 + 400 + 198);
        QVERIFY(MainCanvasProbe(script).rowAt(999));
        QCOMPARE(rowNames(app).last(), QString("Shop998"));
        QCOMPARE(app.text("LoadNextPageLbl"), QString("End of Records"));

        platform::setScrollValue(bar, 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(app.pull(app.item("scrollView"), -600));
        QCOMPARE(server.count(ScriptedServer::List), 3);

        // A refresh starts over with free slots.
        app.item("SearchField")->setProperty("text", "again");
        QVERIFY(app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 3);
        QVERIFY(app.shown("NoResultLbl"));
        QCOMPARE(rowNames(app).size(), 0);
    }

    void searchTextAndRequestBytes()
    {
        ScriptedServer server;
        // A cookie offered by the service must never come back.
        server.script(ScriptedServer::List, ScriptedServer::ok("No rows", "Set-Cookie: session=abc; Path=/\r\n"));
        testkit::writeConfigOverride(config(server.base(), QStringLiteral("Pa+ss&c=0 黑")));
        testkit::App app;
        QVERIFY(app.start());
        MainCanvasScript *script = openList(app, server);
        QVERIFY(script);
        QCOMPARE(app.text("TitleLBL", app.item("MainCanvas")), QString("黑店記錄冊 \n List of Black Shop"));
        const ReceivedRequest *reset = server.last(ScriptedServer::List);
        QCOMPARE(reset->method, QByteArray("POST"));
        QCOMPARE(reset->body, QByteArray("SearchText=&CurrentPage=1&PassCode=Pa%2Bss%26c%3D0%20%E9%BB%91"));
        QCOMPARE(reset->header("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // Only what HTTP and the network stack themselves put there: nothing of ours.
        QByteArrayList names;
        for (const auto &h : reset->headers)
            names << h.first;
        std::sort(names.begin(), names.end());
        QCOMPARE(names, QByteArrayList({"accept-encoding", "accept-language", "connection", "content-length",
                                        "content-type", "host", "user-agent"}));
        QVERIFY(!reset->path.contains('?'));

        QQuickItem *search = app.item("SearchField");

        // Chinese cannot be typed here without an input method; its text is set instead.
        search->setProperty("text", QStringLiteral("  黑店 早餐(1). "));
        QCOMPARE(platform::text(search), QString("  黑店 早餐1 "));
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        QVERIFY(app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(platform::text(search), QString("黑店 早餐1"));
        const ReceivedRequest *sent = server.last(ScriptedServer::List);
        QCOMPARE(sent->body, QByteArray("SearchText=%E9%BB%91%E5%BA%97%20%E6%97%A9%E9%A4%901"
                                        "&CurrentPage=1&PassCode=Pa%2Bss%26c%3D0%20%E9%BB%91"));
        QVERIFY(!sent->hasHeader("cookie"));
        QVERIFY(app.shown("NoResultLbl"));

        // Only spaces: paging starts over and nothing is sent.
        search->setProperty("text", "   ");
        QVERIFY(app.click("RefreshBtn"));
        QVERIFY(!app.shown("NoResultLbl"));
        QCOMPARE(MainCanvasProbe(script).currentPage(), 1);
        QCOMPARE(MainCanvasProbe(script).totalRow(), 0);
        // A search that is sent comes after anything the blank one had sent: once it is
        // answered, it is the only request since.
        search->setProperty("text", "later");
        QVERIFY(app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 2);
        QCOMPARE(server.count(ScriptedServer::List), 3);
        QCOMPARE(server.last(ScriptedServer::List)->field("SearchText"), QString("later"));
    }

    void listNavigationAndContact()
    {
        ScriptedServer server;
        testkit::writeConfigOverride(config(server.base()));
        testkit::OpenedAddresses opened;
        testkit::App app;
        QVERIFY(app.start());
        QCOMPARE(app.text("FindBtnLBL"), QString("Find a shop"));
        QVERIFY(openList(app, server));
        QVERIFY(app.shown("MainCanvas"));
        QVERIFY(!app.shown("IndexCanvas"));

        // The filter controls only reload: the search starts over, empty, a frame later.
        app.item("SearchField")->setProperty("text", "abc");
        QVERIFY(app.click("GroupToggle"));
        QCOMPARE(app.text("SearchField"), QString());
        QTRY_COMPARE(server.count(ScriptedServer::List), 2);
        QCOMPARE(server.last(ScriptedServer::List)->field("SearchText"), QString());
        app.item("SearchField")->setProperty("text", "abc");
        QMetaObject::invokeMethod(app.item("CategoryDropdown"), "activated", Q_ARG(int, 2));
        QTRY_COMPARE(server.count(ScriptedServer::List), 3);
        QCOMPARE(server.last(ScriptedServer::List)->body, QByteArray("SearchText=&CurrentPage=1&PassCode=k7Qm2Xv9Rb"));

        QVERIFY(app.click("ContactMeBtn"));
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls[0].toString(QUrl::FullyEncoded), QString("mailto:feedback@parvellan.app?subject=Orlimbic"));

        // Back: the reset it starts ends with the screen, so nothing more is sent. Opening
        // the list again sends a request that comes after any the reset had sent: once it is
        // answered, it is the only one since.
        QVERIFY(app.click("BackBtn", app.item("MainCanvas")));
        QVERIFY(app.shown("IndexCanvas"));
        QVERIFY(!app.shown("MainCanvas"));
        QCOMPARE(server.count(ScriptedServer::List), 3);
        QVERIFY(openList(app, server));
        QCOMPARE(server.count(ScriptedServer::List), 4);
        QVERIFY(app.click("CreateBtn"));
        QVERIFY(app.shown("AddRentTyrantCanvas"));
        QVERIFY(!app.shown("MainCanvas"));
        QVERIFY(MainCanvasScript::NeedRefresh);
        // The form's back button goes home, not to the list.
        QVERIFY(app.click("BackBtn", app.item("AddRentTyrantCanvas")));
        QVERIFY(app.shown("IndexCanvas"));
        QVERIFY(!app.shown("AddRentTyrantCanvas"));
        QVERIFY(!app.shown("MainCanvas"));
        QVERIFY(!MainCanvasScript::NeedRefresh);
    }

    // Leaving a screen ends its request: the transfer is dropped, and nothing is left
    // half-done for the next visit (no busy indicator, no dead add button).
    void leavingMidRequest()
    {
        ScriptedServer server;
        server.script(ScriptedServer::List, {}, ScriptedServer::Kind::Stall);
        server.script(ScriptedServer::Insert, {}, ScriptedServer::Kind::Stall);
        testkit::writeConfigOverride(QStringLiteral(R"({"serviceBaseAddress": "%1", "requestTimeoutSeconds": 60})")
                                         .arg(server.base()).toUtf8());
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("FindBtn"));
        QTRY_COMPARE(server.count(ScriptedServer::List), 1);
        QVERIFY(app.shown("ListBusy"));
        QVERIFY(app.click("BackBtn", app.item("MainCanvas")));
        QVERIFY(!app.item("ListBusy")->property("running").toBool());
        QTRY_COMPARE(server.dropped, 1);

        QVERIFY(app.click("ReportBtn"));
        fillReport(app, "Shop", "ID-1", "Sold a broken phone as new");
        QVERIFY(app.click("AddBtn"));
        QVERIFY(app.click("ConfirmBtn"));
        QTRY_COMPARE(server.count(ScriptedServer::Insert), 1);
        QVERIFY(!app.item("AddBtn")->isEnabled());
        // The confirmation covers the form; it can be closed while the answer is awaited.
        QVERIFY(app.click("CancelBtn"));
        QVERIFY(app.click("BackBtn", app.item("AddRentTyrantCanvas")));
        QTRY_COMPARE(server.dropped, 2);
        QVERIFY(app.click("ReportBtn"));
        QVERIFY(app.item("AddBtn")->isEnabled());
        QVERIFY(!app.shown("ConfirmPanel"));
        QCOMPARE(app.text("ADDTyrantStatusLBL"), QString());
        QCOMPARE(app.text("TyrantNameInput"), QString("SHOP"));
    }

    // The network thread reports a failed transfer, then its end. A screen left in between
    // drops a request whose failure has been reported, or is on its way: no second failure.
    void droppingAFailedRequest_data()
    {
        QTest::addColumn<bool>("reported");
        QTest::newRow("reported") << true;
        QTest::newRow("on its way") << false;
    }
    void droppingAFailedRequest()
    {
        QFETCH(bool, reported);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QNetworkReply")));
        const QString address = registry::listAddress(ScriptedServer::refusingBase());
        auto request = std::make_unique<platform::HttpRequest>(address, platform::FormFields{});
        request->send();
        const QList<QNetworkReply *> replies = qApp->findChildren<QNetworkReply *>();
        const auto reply = std::find_if(replies.begin(), replies.end(),
                                        [&](const QNetworkReply *r) { return r->url().toString() == address; });
        QVERIFY(reply != replies.end());
        const QPointer<QNetworkReply> transfer = *reply;
        if (reported) {
            connect(transfer, &QNetworkReply::errorOccurred, this, [&] { request.reset(); });
        } else {
            // The transfer starts from the event loop; then the refusal is left waiting in
            // the queue while the request goes.
            QCoreApplication::processEvents();
            QThread::msleep(300);
            request.reset();
        }
        QTRY_VERIFY(!transfer);
        QVERIFY(!request);
    }

    // --- Report form ------------------------------------------------------------------------

    void typingFilters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("identifier") << "TyrantIDInput" << "abc-567.89" << "ABC56789";
        QTest::newRow("description") << "TyrantEventInput" << "Late (again), rude." << "LATE (AGAIN), RUDE";
        QTest::newRow("name keeps no star or comma") << "TyrantNameInput" << "door*(1),x" << "DOOR1X";
        QTest::newRow("search field") << "SearchField" << "Door-to-door" << "Dotodo";
    }
    void typingFilters()
    {
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        ScriptedServer server;
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click(field == "SearchField" ? "FindBtn" : "ReportBtn"));
        QVERIFY(app.type(app.item(field), keys));
        QCOMPARE(app.text(field), shown);
        // Typing goes on where the caret is, in the middle too.
        QQuickItem *input = app.item(field);
        input->setProperty("cursorPosition", 2);
        QTest::keyClick(app.window(), '.');
        QTest::keyClick(app.window(), 'q');
        const QString q = field == "SearchField" ? "q" : "Q";
        QCOMPARE(app.text(field), shown.left(2) + q + shown.mid(2));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("marks"); // name, identifier, description: "*" or "-"
        QTest::addColumn<QString>("screenshot"); // saved under this name, if any
        const QString event20 = QString(20, QChar(u'e'));
        QTest::newRow("all three too short or long, after trimming")
            << " A " << QString(71, QChar(u'i')) << "  " + QString(19, QChar(u'e')) + "  " << "***"
            << "register-form-errors";
        QTest::newRow("all empty") << "" << "" << "" << "***" << "";
        QTest::newRow("only spaces") << "   " << "   " << "    " << "***" << "";
        QTest::newRow("shortest valid") << "AB" << "12" << event20 << "---" << "";
        QTest::newRow("description of 20 between spaces") << "AB" << "12" << "   " + event20 + "   " << "---" << "";
        QTest::newRow("longest valid") << QString(20, QChar(u'n')) << QString(70, QChar(u'i')) << QString(200, QChar(u'e'))
                                       << "---" << "";
        QTest::newRow("one over each") << QString(21, QChar(u'n')) << QString(71, QChar(u'i')) << QString(201, QChar(u'e'))
                                       << "***" << "";
        QTest::newRow("Chinese name of 2") << "黑店" << "ID" << "一二三四五六七八九十一二三四五六七八九十" << "---" << "";
        QTest::newRow("only the identifier") << "AB" << "1" << event20 << "-*-" << "";
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, event);
        QFETCH(QString, marks);
        QFETCH(QString, screenshot);
        ScriptedServer server;
        testkit::writeConfigOverride(config(server.base()));
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ReportBtn"));
        fillReport(app, name, id, event);
        QVERIFY(app.click("AddBtn"));
        const QString got = QString(app.text("TyrantNameErrorLBL") == "*" ? "*" : "-")
                            + (app.text("TyrantIDErrorLBL") == "*" ? "*" : "-")
                            + (app.text("TyrantEventErrorLBL") == "*" ? "*" : "-");
        QCOMPARE(got, marks);
        QCOMPARE(app.shown("ConfirmPanel"), marks == "---");
        // The fields now hold their trimmed texts.
        QCOMPARE(app.text("TyrantNameInput"), name.trimmed().toUpper());
        QCOMPARE(app.text("TyrantEventInput"), event.trimmed().toUpper());
        if (!screenshot.isEmpty())
            app.screenshot(screenshot);
        QCOMPARE(server.received.size(), 0);
    }

    void confirmationFlipsAndCancels()
    {
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ReportBtn"));
        fillReport(app, "Shop", "ID-1", "Sold a broken phone as new");
        QVERIFY(app.click("AddBtn"));
        QVERIFY(app.shown("ConfirmPanel"));
        app.screenshot("register-confirmation");
        // The panel covers the form, so a second press reaches the handler only from the layout.
        auto form = app.item("AddRentTyrantCanvas")->findChild<registry::AddRentTyrantScript *>();
        form->onAddBtnClicked();
        QVERIFY(!app.shown("ConfirmPanel"));
        QVERIFY(app.click("AddBtn"));
        QVERIFY(app.shown("ConfirmPanel"));
        QVERIFY(app.click("CancelBtn"));
        QVERIFY(!app.shown("ConfirmPanel"));
        QCOMPARE(app.text("TyrantNameInput"), QString("SHOP"));
    }

    void yearDropdownOffersThisYearAndTwentyBefore()
    {
        testkit::App app;
        QVERIFY(app.start());
        const QStringList years = platform::options(app.item("TyrantYearDropdown"));
        const int now = QDate::currentDate().year();
        QCOMPARE(years.size(), 21);
        QCOMPARE(years.first(), QString::number(now));
        QCOMPARE(years.last(), QString::number(now - 20));
        QCOMPARE(app.text("AddBtnLBL", app.item("AddRentTyrantCanvas")), QString());
        QVERIFY(app.click("ReportBtn"));
        QCOMPARE(app.text("TitleLBL", app.item("AddRentTyrantCanvas")), QString("報告黑店 \n Report Black Shop"));
        QCOMPARE(app.text("AddBtnLBL", app.item("AddRentTyrantCanvas")), QString("加入此黑店記錄 \n Add Black Shop To List"));
    }

    void insertOutcomes_data()
    {
        QTest::addColumn<QString>("kind"); // answer, refused, stalled
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cleared");
        const QString unchanged = QStringLiteral("previous status");
        auto ok = [](const char *body) { return ScriptedServer::ok(body); };
        QTest::newRow("ERROR") << "answer" << ok("ERROR") << "Can not add to DB." << false;
        QTest::newRow("error matches nothing") << "answer" << ok("error") << unchanged << false;
        QTest::newRow("Duplicate anywhere") << "answer" << ok("Entry is a DuPlIcAtE") << "Already Existed." << false;
        QTest::newRow("fail1") << "answer" << ok("fail1") << "FAIL1" << false;
        QTest::newRow("Fail2") << "answer" << ok("Fail2") << "FAIL2" << false;
        QTest::newRow("666") << "answer" << ok("666") << "不能加太快" << false;
        QTest::newRow("ok") << "answer" << ok("ok") << "已加入 Added" << true;
        QTest::newRow("Created") << "answer" << ok("Created") << "到達每天加入上限 \n Reached Daily Limit" << false;
        QTest::newRow("unknown") << "answer" << ok("Maybe later") << unchanged << false;
        QTest::newRow("HTTP 500") << "answer" << ScriptedServer::status(500, "Internal Server Error", "OK")
                                  << "Can not add to DB." << false;
        QTest::newRow("connection refused") << "refused" << QByteArray() << "Can not add to DB." << false;
        QTest::newRow("stalled") << "stalled" << QByteArray() << "Can not add to DB." << false;
    }
    void insertOutcomes()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, raw);
        QFETCH(QString, status);
        QFETCH(bool, cleared);
        const QString code = QStringLiteral("Se+cr&t 9");
        ScriptedServer server;
        server.script(ScriptedServer::Insert, raw, kind == "stalled" ? ScriptedServer::Kind::Stall : ScriptedServer::Kind::Answer);
        testkit::writeConfigOverride(config(kind == "refused" ? ScriptedServer::refusingBase() : server.base(), code));
        auto captured = std::make_unique<CapturedLog>();

        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ReportBtn"));
        app.item("ADDTyrantStatusLBL")->setProperty("text", "previous status");
        fillReport(app, "  Shop & co  ", " 9+1 ", "Sold a broken phone as new, twice");
        app.item("TyrantYearDropdown")->setProperty("currentIndex", 2);
        QVERIFY(app.click("AddBtn"));
        QVERIFY(app.shown("ConfirmPanel"));
        QQuickItem *addBtn = app.item("AddBtn");
        bool disabledMeanwhile = false;
        connect(addBtn, &QQuickItem::enabledChanged, this, [&] {
            disabledMeanwhile = disabledMeanwhile || (!addBtn->isEnabled() && !app.item("ConfirmBtn")->isEnabled());
        });
        QVERIFY(app.click("ConfirmBtn"));
        QTRY_VERIFY(addBtn->isEnabled());
        QVERIFY(disabledMeanwhile);
        const QStringList log = std::move(captured->lines);
        captured.reset();
        QCOMPARE(app.text("ADDTyrantStatusLBL"), status);
        QVERIFY(!app.shown("ConfirmPanel"));
        QCOMPARE(app.text("TyrantNameInput"), cleared ? QString() : QString("SHOP  CO"));
        QCOMPARE(app.text("TyrantIDInput"), cleared ? QString() : QString("91"));
        QCOMPARE(app.text("TyrantEventInput").isEmpty(), cleared);

        QCOMPARE(log.filter(QRegularExpression("^InsertTelegramDetail$")).size(), 1);
        QCOMPARE(log.filter(QRegularExpression("^InsertTelegramDetail : Checking Input\\.\\.\\.\\.$")).size(), 1);
        QVERIFY(log.filter(QRegularExpression("BlackShopService$")).size() >= 1);
        for (const QString &line : log)
            QVERIFY2(!line.contains(code) && !line.contains("Se%2Bcr"), qPrintable(line));

        if (kind != "refused") {
            QCOMPARE(server.count(ScriptedServer::Insert), 1);
            const ReceivedRequest *sent = server.last(ScriptedServer::Insert);
            const QString year = QString::number(QDate::currentDate().year() - 2);
            QCOMPARE(sent->body, ("TyrantName=SHOP%20%20CO&TyrantID=91&TyrantEvent=SOLD%20A%20BROKEN%20PHONE%20AS%20NEW%2C%20TWICE"
                                  "&TyrantYear=" + year + "&PassCode=Se%2Bcr%26t%209").toUtf8());
            QVERIFY(!sent->hasHeader("cookie"));
        }
    }
};

PARVELLAN_UI_TEST_MAIN(RegisterScreensTest)
#include "tst_register_screens.moc"
