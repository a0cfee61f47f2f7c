// The record list and the report form in the real layout, driven by real clicks, key presses
// and touch drags, against a scripted loopback server that gives the exact odd answers.

#include "tests/support/AppHarness.h"
#include "tests/register/ListRows.h"
#include "tests/support/MainCanvasProbe.h"
#include "tests/register/RegisterFixture.h"
#include "tests/register/ScriptedServer.h"

#include "platform/Elements.h"
#include "platform/HttpClient.h"
#include "register/AddRentTyrantScript.h"
#include "register/MainCanvasScript.h"
#include "register/Protocol.h"

#include <QDate>
#include <QMetaMethod>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <QGuiApplication>
#include <QLocale>
#include <QNetworkReply>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using registry::MainCanvasScript;
using testkit::entries;
using testkit::fillReport;
using testkit::MainCanvasProbe;
using testkit::RegisterFixture;

namespace {

// Every message while it lives, to show what was and what was never written to the log.
class CapturedLog
{
public:
    // current is set before the handler goes in, so the first message already finds its target.
    // qInstallMessageHandler returns the handler it replaces, which handle() goes on calling and
    // the destructor puts back.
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
    // Holds the bare message texts, without type or category, so tests can match whole lines.
    QStringList lines;

private:
    // Static because Qt takes a plain function pointer. Passing the message on keeps the test
    // library's own handling at work, such as its expected and forbidden messages.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (current)
            current->lines.append(message);
        previous(type, context, message);
    }
    // Shared by the whole class, so just one CapturedLog may live at a time: a second would
    // overwrite both pointers, and previous would then point at handle() itself.
    static inline CapturedLog *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

// QtCore's hook into every signal emitted, on whatever thread emits it. It is exported for
// Qt's own test library (its -vs option) and for debuggers, though in no public header, so
// it is declared here as QtCore 6 has it.
struct QSignalSpyCallbackSet
{
    using BeginCallback = void (*)(QObject *caller, int signalOrMethodIndex, void **argv);
    using EndCallback = void (*)(QObject *caller, int signalOrMethodIndex);
    // QtCore reads these members by position, so their order and types must stay as they are. A
    // null entry means that no call is made for that event.
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
// QtCore keeps the pointer and does not copy the set, so the set must stay alive while registered.
// A null pointer ends the reporting.
Q_CORE_EXPORT void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace {

// The network thread ends a transfer with two signals to the reply on this thread: the
// failure, then the end, both queued here. Once the second has been emitted, both wait in
// this thread's queue until its event loop next turns; this watches for that moment.
class TransferEndsQueued
{
public:
    // The flag is cleared before the hook is registered; otherwise a transfer that ended under an
    // earlier instance would satisfy wait() at once.
    TransferEndsQueued()
    {
        std::lock_guard lock(mu);
        queued = false;
        qt_register_signal_spy_callbacks(&callbacks);
    }
    ~TransferEndsQueued() { qt_register_signal_spy_callbacks(nullptr); }

    // Blocks this thread, its event loop too, until then.
    [[nodiscard]] bool wait()
    {
        std::unique_lock lock(mu);
        // The predicate covers a transfer that ended before the wait began, as well as spurious
        // wake-ups. The result is false if nothing ended within 30 seconds.
        return ended.wait_for(lock, std::chrono::seconds(30), [] { return queued; });
    }

private:
    // On the emitting thread, for every signal while registered; the index counts signals
    // only, from QObject's on.
    static void signalEnded(QObject *sender, int signalIndex)
    {
        // The hook sees the signals of the whole process, so the class name is checked first and
        // everything but Qt's internal HTTP delegate is left alone.
        const QMetaObject *meta = sender->metaObject();
        if (qstrcmp(meta->className(), "QHttpThreadDelegate") != 0)
            return;
        // Turns the signal index into a method. seen goes up for signals only, because the type
        // test comes first and cuts the condition short. With a signal, a slot and a signal in
        // that order, index 1 leads to i = 2.
        for (int i = 0, seen = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal || seen++ != signalIndex)
                continue;
            // The later of the two signals. As this is the end callback, the emission is over and
            // its queued delivery already waits in the receiver's queue.
            if (method.name() == "downloadFinished") {
                std::lock_guard lock(mu);
                queued = true;
                ended.notify_all();
            }
            return;
        }
    }
    // Static: a signal on its way through the hook may outlast this object.
    static inline std::mutex mu;
    // wait() sleeps on this; queued is read and written under mu only, since the two sides are on
    // different threads.
    static inline std::condition_variable ended;
    static inline bool queued = false;
    // Just the third member, signal_end_callback, is set. A begin callback would run before the
    // delivery is queued, and wait() could then return too early.
    static inline QSignalSpyCallbackSet callbacks{nullptr, nullptr, &TransferEndsQueued::signalEnded, nullptr};
};

} // namespace

// Most tests build a fixture with its own scripted server, start the app against it and act
// through the controls. Answers are scripted before the requests they serve and handed out in
// order, separately for list and insert requests. After an action a test waits for listAnswered or
// for the server's count, then compares the rows, the labels and the request received.
// MainCanvasProbe gives access to the list's internal counters.
class RegisterScreensTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each table row, so results do not depend on
    // the machine's locale or on an earlier test.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    // --- Record list ------------------------------------------------------------------------

    void listAnswers_data()
    {
        // A whole HTTP answer, status line included, and not just a body; that is how the 500 row
        // fits into the same table.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("noResult");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("totalRow");
        QTest::addColumn<QString>("logged"); // a debug line the answer must write, if any
        // Without a separator the answer yields no rows, yet it is not the "No rows" answer: the
        // no-result label stays hidden and the notice still offers a next page.
        QTest::newRow("TIMEOUT: the earlier search's rows go")
            << ScriptedServer::ok("TIMEOUT") << QStringList{} << false << "Next Page" << 0 << "";
        QTest::newRow("No rows on page 1")
            << ScriptedServer::ok("No rows") << QStringList{} << true << "End of Records" << 0 << "";
        // totalRow counts pieces and not rows: one separator makes two pieces, of which the first
        // becomes a row with an empty name.
        QTest::newRow(";;; is one empty entry")
            << ScriptedServer::ok(";;;") << QStringList{""} << false << "Next Page" << 2 << "";
        QTest::newRow("text after the last ;;; is lost")
            << ScriptedServer::ok(entries(10, 1) + "TyrantNo:99||TyrantName:Lost") << QStringList{"Shop10"} << false
            << "Next Page" << 2 << "";
        QTest::newRow("two entries") << ScriptedServer::ok(entries(20, 2)) << QStringList{"Shop20", "Shop21"} << false
                                     << "Next Page" << 3 << "";
        // The body would parse into a row if the status were ignored. The reason phrase must turn
        // up in a logged warning instead.
        QTest::newRow("HTTP 500: logged, the earlier search's rows go")
            << ScriptedServer::status(500, "Internal Server Error", "Two entries;;;") << QStringList{} << false
            << "Next Page" << 0 << "Internal Server Error";
    }
    // Loads three rows first and then refreshes into the answer under test, so that rows left over
    // from the earlier search would be noticed.
    void listAnswers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, names);
        QFETCH(bool, noResult);
        QFETCH(QString, notice);
        QFETCH(int, totalRow);
        QFETCH(QString, logged);
        RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        f.server.script(ScriptedServer::List, raw);
        QVERIFY(f.start());
        MainCanvasScript *script = f.openList();
        QVERIFY(script);
        QCOMPARE(rowNames(f.app), QStringList({"Shop1", "Shop2", "Shop3"}));
        // Three entries, each closed by a separator, make four pieces.
        QCOMPARE(MainCanvasProbe(script).totalRow(), 4);

        // Must come before the refresh. An announced message that does not arrive fails the test,
        // so it is announced only for rows that expect one.
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        // Created after the list has opened, so the first page's answer is not counted.
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        f.app.item("SearchField")->setProperty("text", "shop");
        QVERIFY(f.app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(rowNames(f.app), names);
        QCOMPARE(f.app.shown("NoResultLbl"), noResult);
        QCOMPARE(f.app.text("LoadNextPageLbl"), notice);
        QCOMPARE(MainCanvasProbe(script).totalRow(), totalRow);
        QCOMPARE(f.server.last(ScriptedServer::List)->field("SearchText"), QString("shop"));
    }

    void listFailures_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("logged");
        QTest::newRow("connection refused") << true << "Connection refused";
        // The expected text names one second, the request timeout that registerConfig is relied on
        // to set.
        QTest::newRow("stalled answer times out") << false << "no complete answer from .* within 1 s";
    }
    void listFailures()
    {
        QFETCH(bool, refused);
        QFETCH(QString, logged);
        RegisterFixture f;
        // Serves the stalled row; in the refused row the app is pointed at another address and
        // this script goes unused.
        f.server.script(ScriptedServer::List, {}, ScriptedServer::Kind::Stall);
        QVERIFY(f.start(testkit::registerConfig(refused ? ScriptedServer::refusingBase() : f.server.base())));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        // Clicks the button directly instead of using openList(), because the state before the
        // answer is to be seen as well.
        QVERIFY(f.app.click("FindBtn"));
        MainCanvasScript *script = f.listScript();
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        // The busy indicator shows while the request is on its way, and goes with it.
        QTRY_VERIFY(f.app.shown("ListBusy"));
        // listAnswered is emitted for failures too, which makes it usable as the end of either
        // kind.
        QTRY_COMPARE(answered.count(), 1);
        QVERIFY(!f.app.shown("ListBusy"));
        QCOMPARE(rowNames(f.app), QStringList{});
        // A failure is not reported as an empty result, and the list does not count as ready after
        // it.
        QVERIFY(!f.app.shown("NoResultLbl"));
        QVERIFY(!MainCanvasProbe(script).isReady());
    }

    void pagingByRealDrags()
    {
        RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 10)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(11, 5)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok("No rows"));
        QVERIFY(f.start());
        MainCanvasScript *script = f.openList();
        QVERIFY(script);
        QCOMPARE(rowNames(f.app).size(), 10);
        // Ten entries and the empty piece after the last separator.
        QCOMPARE(MainCanvasProbe(script).totalRow(), 11);
        QCOMPARE(f.app.item("LoadNextPageLbl")->scale(), 0.0);
        f.app.screenshot("register-list");

        QQuickItem *notice = f.app.item("LoadNextPageLbl");
        // The notice may have shrunk again by the time the drag returns, so its peak is recorded
        // as it changes instead of reading the scale afterwards.
        double largest = 0;
        connect(notice, &QQuickItem::scaleChanged, this, [&] { largest = std::max(largest, notice->scale()); });
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        QVERIFY(f.dragUntilRequested());
        QCOMPARE(largest, 1.0); // the notice grew to full size before the page was asked for
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("2"));
        QCOMPARE(f.server.last(ScriptedServer::List)->field("SearchText"), QString(""));
        QTRY_COMPARE(answered.count(), 1);

        // The next page's rows go into slots 11 onward, after the page's one spare slot.
        QCOMPARE(MainCanvasProbe(script).totalRow(), 17);
        QVERIFY(MainCanvasProbe(script).rowAt(9));
        QVERIFY(!MainCanvasProbe(script).rowAt(10));
        QVERIFY(MainCanvasProbe(script).rowAt(11));
        QVERIFY(MainCanvasProbe(script).rowAt(15));
        QCOMPARE(rowNames(f.app).size(), 15);
        QCOMPARE(rowNames(f.app).last(), QString("Shop15"));

        QVERIFY(f.dragUntilRequested());
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("3"));
        QTRY_COMPARE(answered.count(), 2);
        QCOMPARE(f.app.text("LoadNextPageLbl"), QString("End of Records"));
        QCOMPARE(rowNames(f.app).size(), 15);
        // "No rows" marks the end of the records here; the no-result label is for a first page.
        QVERIFY(!f.app.shown("NoResultLbl"));

        // After "No rows" on a next page nothing more is asked for until a reset.
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.app.pull(f.app.item("scrollView"), -600));
        // Still the three requests for pages 1 to 3. The flag checked next stays set even though
        // the pulls sent nothing.
        QCOMPARE(f.server.count(ScriptedServer::List), 3);
        QVERIFY(MainCanvasProbe(script).needToLoadNextDataSet());
    }

    void twoRequestsApplyInArrivalOrder()
    {
        RegisterFixture f;
        // The server hands these out in the order of the requests: page 1 at once, page 2 held
        // until released, then the refresh.
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 10)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(11, 2, "Late")), ScriptedServer::Kind::Hold);
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 2, "Found")));
        QVERIFY(f.start());
        MainCanvasScript *script = f.openList();
        QVERIFY(script);
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);

        QVERIFY(f.dragUntilRequested()); // page 2, held back by the server
        f.app.item("SearchField")->setProperty("text", "found");
        QVERIFY(f.app.click("RefreshBtn"));
        // The refresh was sent last but is answered first; this is its answer.
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(rowNames(f.app), QStringList({"Found1", "Found2"}));
        // The indicator follows the requests still open and not the latest one: one of two has
        // ended, so it goes on showing.
        QVERIFY(f.app.shown("ListBusy")); // the held page is still on its way

        f.server.releaseHeld();
        QTRY_COMPARE(answered.count(), 2);
        // Applied as it came, after the refresh, with nothing cancelled: a first page again.
        QCOMPARE(rowNames(f.app), QStringList({"Late11", "Late12"}));
        QVERIFY(!f.app.shown("ListBusy"));
    }

    void rowSlotsRunOut()
    {
        RegisterFixture f;
        // Numbers run on across the pages: 1 to 400, 401 to 800 and 801 to 1200.
        for (int page = 0; page < 3; ++page)
            f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(page * 400 + 1, 400)));
        QVERIFY(f.start());
        MainCanvasScript *script = f.openList();
        QVERIFY(script);
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        QQuickItem *bar = f.app.item("scrollBar");
        for (int page = 2; page <= 3; ++page) {
            // Page 3 finds 198 free slots for its 400 entries, which leaves the 202 named in the
            // warning. It is announced for this page alone, as the page before it fits.
            if (page == 3)
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression("1000 row slots .* 202 entries of this page are not shown"));
            // Sets the scroll position directly, so that hundreds of rows need not be dragged
            // through before the next page can be asked for.
            platform::setScrollValue(bar, 0);
            QVERIFY(f.dragUntilRequested());
            QTRY_COMPARE(answered.count(), page - 1);
        }
        // Slots 0-399, 401-800 and 802-999 hold rows; nothing is written past the last slot.
        QCOMPARE(rowNames(f.app).size(), 400 + 400 + 198);
        QVERIFY(MainCanvasProbe(script).rowAt(999));
        // Page 3 starts at number 801, so its 198th and last shown entry is 998.
        QCOMPARE(rowNames(f.app).last(), QString("Shop998"));
        // Running out of slots ends the paging just as "No rows" does, although the server had
        // sent a full page; the pulls below must not lead to a fourth request.
        QCOMPARE(f.app.text("LoadNextPageLbl"), QString("End of Records"));

        platform::setScrollValue(bar, 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.app.pull(f.app.item("scrollView"), -600));
        QCOMPARE(f.server.count(ScriptedServer::List), 3);

        // A refresh starts over with free slots.
        f.app.item("SearchField")->setProperty("text", "again");
        QVERIFY(f.app.click("RefreshBtn"));
        // No scripted answer is left for this request; the server's own answer brings up the
        // no-result label.
        QTRY_COMPARE(answered.count(), 3);
        QVERIFY(f.app.shown("NoResultLbl"));
        QCOMPARE(rowNames(f.app).size(), 0);
    }

    void searchTextAndRequestBytes()
    {
        RegisterFixture f;
        // A cookie offered by the service must never come back.
        f.server.script(ScriptedServer::List, ScriptedServer::ok("No rows", "Set-Cookie: session=abc; Path=/\r\n"));
        // The pass code holds a plus, an ampersand, an equals sign, a space and a Chinese
        // character. Sent unescaped, it would break into further fields or arrive changed.
        QVERIFY(f.start(testkit::registerConfig(f.server.base(), QStringLiteral("Pa+ss&c=0 黑"))));
        MainCanvasScript *script = f.openList();
        QVERIFY(script);
        QCOMPARE(f.app.text("TitleLBL", f.app.item("MainCanvas")), QString("黑店記錄冊 \n List of Black Shop"));
        const ReceivedRequest *reset = f.server.last(ScriptedServer::List);
        QCOMPARE(reset->method, QByteArray("POST"));
        // Comparing the whole body fixes the order of the fields too, and shows that an empty
        // search text is still sent as a field.
        QCOMPARE(reset->body, QByteArray("SearchText=&CurrentPage=1&PassCode=Pa%2Bss%26c%3D0%20%E9%BB%91"));
        QCOMPARE(reset->header("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // Only what HTTP and the network stack themselves put there: nothing of ours.
        QByteArrayList names;
        for (const auto &h : reset->headers)
            names << h.first;
        // Sorted because the test is about which headers are sent and not about their order.
        std::sort(names.begin(), names.end());
        QCOMPARE(names,
                 QByteArrayList({"accept-encoding", "accept-language", "connection", "content-length", "content-type",
                                 "host", "user-agent"}));
        // The fields travel in the body; the address carries none of them.
        QVERIFY(!reset->path.contains('?'));

        QQuickItem *search = f.app.item("SearchField");

        // Chinese cannot be typed here without an input method; its text is set instead.
        search->setProperty("text", QStringLiteral("  黑店 早餐(1). "));
        // The typing filter has run on the changed text: brackets and full stop are gone, while
        // the outer spaces stay so that one can go on typing.
        QCOMPARE(platform::text(search), QString("  黑店 早餐1 "));
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        QVERIFY(f.app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 1);
        // Sending applies the stricter filter, which also trims, and writes its result back into
        // the field. The inner space is kept and travels as %20 in the body below.
        QCOMPARE(platform::text(search), QString("黑店 早餐1"));
        const ReceivedRequest *sent = f.server.last(ScriptedServer::List);
        QCOMPARE(sent->body,
                 QByteArray("SearchText=%E9%BB%91%E5%BA%97%20%E6%97%A9%E9%A4%901"
                            "&CurrentPage=1&PassCode=Pa%2Bss%26c%3D0%20%E9%BB%91"));
        QVERIFY(!sent->hasHeader("cookie"));
        QVERIFY(f.app.shown("NoResultLbl"));

        // Only spaces: paging starts over and nothing is sent.
        search->setProperty("text", "   ");
        QVERIFY(f.app.click("RefreshBtn"));
        QVERIFY(!f.app.shown("NoResultLbl"));
        QCOMPARE(MainCanvasProbe(script).currentPage(), 1);
        QCOMPARE(MainCanvasProbe(script).totalRow(), 0);
        // A search that is sent comes after anything the blank one had sent: once it is
        // answered, it is the only request since.
        search->setProperty("text", "later");
        QVERIFY(f.app.click("RefreshBtn"));
        QTRY_COMPARE(answered.count(), 2);
        // The opening request, the Chinese search and this one; a request from the blank search
        // would have made it four.
        QCOMPARE(f.server.count(ScriptedServer::List), 3);
        QCOMPARE(f.server.last(ScriptedServer::List)->field("SearchText"), QString("later"));
    }

    void listNavigationAndContact()
    {
        RegisterFixture f;
        testkit::OpenedAddresses opened;
        QVERIFY(f.start());
        QCOMPARE(f.app.text("FindBtnLBL"), QString("Find a shop"));
        QVERIFY(f.openList());
        QVERIFY(f.app.shown("MainCanvas"));
        QVERIFY(!f.app.shown("IndexCanvas"));

        // The filter controls only reload: the search starts over, empty, a frame later.
        f.app.item("SearchField")->setProperty("text", "abc");
        QVERIFY(f.app.click("GroupToggle"));
        // The field is cleared at once, while the request follows later; hence a plain comparison
        // here and a waiting one for the count.
        QCOMPARE(f.app.text("SearchField"), QString());
        QTRY_COMPARE(f.server.count(ScriptedServer::List), 2);
        QCOMPARE(f.server.last(ScriptedServer::List)->field("SearchText"), QString());
        f.app.item("SearchField")->setProperty("text", "abc");
        // Emits the dropdown's signal as a choice in it would, without opening its popup.
        QMetaObject::invokeMethod(f.app.item("CategoryDropdown"), "activated", Q_ARG(int, 2));
        QTRY_COMPARE(f.server.count(ScriptedServer::List), 3);
        // Comparing the whole body shows that the chosen category is not part of the request.
        QCOMPARE(f.server.last(ScriptedServer::List)->body,
                 QByteArray("SearchText=&CurrentPage=1&PassCode=k7Qm2Xv9Rb"));

        QVERIFY(f.app.click("ContactMeBtn"));
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls[0].toString(QUrl::FullyEncoded),
                 QString("mailto:feedback@parvellan.app?subject=Orlimbic"));

        // Back: the reset it starts ends with the screen, so nothing more is sent. Opening
        // the list again sends a request that comes after any the reset had sent: once it is
        // answered, it is the only one since.
        QVERIFY(f.app.click("BackBtn", f.app.item("MainCanvas")));
        QVERIFY(f.app.shown("IndexCanvas"));
        QVERIFY(!f.app.shown("MainCanvas"));
        // The count has not moved since the dropdown. Together with the 4 after reopening, it
        // shows that going back sent nothing.
        QCOMPARE(f.server.count(ScriptedServer::List), 3);
        QVERIFY(f.openList());
        QCOMPARE(f.server.count(ScriptedServer::List), 4);
        QVERIFY(f.app.click("CreateBtn"));
        QVERIFY(f.app.shown("AddRentTyrantCanvas"));
        QVERIFY(!f.app.shown("MainCanvas"));
        // Static, so it outlives the hidden screen. It is set on the way from the list to the
        // form, and cleared again once the form's back button has led home.
        QVERIFY(MainCanvasScript::NeedRefresh);
        // The form's back button goes home, not to the list.
        QVERIFY(f.app.click("BackBtn", f.app.item("AddRentTyrantCanvas")));
        QVERIFY(f.app.shown("IndexCanvas"));
        QVERIFY(!f.app.shown("AddRentTyrantCanvas"));
        QVERIFY(!f.app.shown("MainCanvas"));
        QVERIFY(!MainCanvasScript::NeedRefresh);
    }

    // Leaving a screen ends its request: the transfer is dropped, and nothing is left
    // half-done for the next visit (no busy indicator, no dead add button).
    void leavingMidRequest()
    {
        RegisterFixture f;
        f.server.script(ScriptedServer::List, {}, ScriptedServer::Kind::Stall);
        f.server.script(ScriptedServer::Insert, {}, ScriptedServer::Kind::Stall);
        // At 60 seconds the timeout lies far beyond what the waits below allow, so a dropped
        // transfer can only come from leaving the screen.
        QVERIFY(f.start(QStringLiteral(R"({"serviceBaseAddress": "%1", "requestTimeoutSeconds": 60})")
                            .arg(f.server.base())
                            .toUtf8()));
        QVERIFY(f.app.click("FindBtn"));
        // The server must have received the request before the screen is left; otherwise there
        // might be no transfer to drop.
        QTRY_COMPARE(f.server.count(ScriptedServer::List), 1);
        QVERIFY(f.app.shown("ListBusy"));
        QVERIFY(f.app.click("BackBtn", f.app.item("MainCanvas")));
        // Reads the property itself, because the indicator is not shown on a hidden screen whether
        // it runs or not.
        QVERIFY(!f.app.item("ListBusy")->property("running").toBool());
        QTRY_COMPARE(f.server.dropped, 1);

        QVERIFY(f.app.click("ReportBtn"));
        fillReport(f.app, "Shop", "ID-1", "Sold a broken phone as new");
        QVERIFY(f.app.click("AddBtn"));
        QVERIFY(f.app.click("ConfirmBtn"));
        QTRY_COMPARE(f.server.count(ScriptedServer::Insert), 1);
        QVERIFY(!f.app.item("AddBtn")->isEnabled());
        // The confirmation covers the form; it can be closed while the answer is awaited.
        QVERIFY(f.app.click("CancelBtn"));
        QVERIFY(f.app.click("BackBtn", f.app.item("AddRentTyrantCanvas")));
        QTRY_COMPARE(f.server.dropped, 2);
        // Reopening the form finds it usable: button enabled, panel closed and status empty. The
        // typed text is kept, so the report can be sent again.
        QVERIFY(f.app.click("ReportBtn"));
        QVERIFY(f.app.item("AddBtn")->isEnabled());
        QVERIFY(!f.app.shown("ConfirmPanel"));
        QCOMPARE(f.app.text("ADDTyrantStatusLBL"), QString());
        QCOMPARE(f.app.text("TyrantNameInput"), QString("SHOP"));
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
        // Turns a warning that names QNetworkReply into a failure, which is how trouble inside
        // Qt's reply would become visible.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QNetworkReply")));
        const QString address = registry::listAddress(ScriptedServer::refusingBase());
        auto request = std::make_unique<platform::HttpRequest>(address, platform::FormFields{});
        request->send();
        // HttpRequest does not hand out its reply, so it is looked up among the application's
        // descendants by its address.
        const QList<QNetworkReply *> replies = qApp->findChildren<QNetworkReply *>();
        const auto reply = std::find_if(replies.begin(), replies.end(),
                                        [&](const QNetworkReply *r) { return r->url().toString() == address; });
        QVERIFY(reply != replies.end());
        // Becomes null by itself when the reply is destroyed, so the end of the test can watch for
        // that without touching a deleted object.
        const QPointer<QNetworkReply> transfer = *reply;
        if (reported) {
            // Destroys the request from inside the reply's own failure signal, before the end of
            // the transfer has been reported.
            connect(transfer, &QNetworkReply::errorOccurred, this, [&] { request.reset(); });
        } else {
            // The transfer starts from the event loop; then the refusal is left waiting in
            // the queue while the request goes.
            TransferEndsQueued ends;
            // The hook is in place before this line starts the transfer; set up afterwards, it
            // could miss the end. wait() then keeps the event loop still, so both signals are
            // undelivered when the request goes.
            QCoreApplication::processEvents();
            QVERIFY(ends.wait());
            request.reset();
        }
        // The reply is deleted later from the event loop, which this waiting check keeps running.
        QTRY_VERIFY(!transfer);
        // In the "reported" row this proves that the failure handler did run; without it the
        // request would still exist.
        QVERIFY(!request);
    }

    // --- Report form ------------------------------------------------------------------------

    void typingFilters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("identifier") << "TyrantIDInput"
                                    << "abc-567.89"
                                    << "ABC56789";
        QTest::newRow("description") << "TyrantEventInput"
                                     << "Late (again), rude."
                                     << "LATE (AGAIN), RUDE";
        // Upper-casing on each key press turns the "or" of "door" into "OR" before it can match,
        // so it stays.
        QTest::newRow("name keeps no star or comma") << "TyrantNameInput"
                                                     << "door*(1),x"
                                                     << "DOOR1X";
        // Filtered key by key, "Door" loses its last two letters as soon as the r arrives. The end
        // result is the same as for filtering the whole text.
        QTest::newRow("search field") << "SearchField"
                                      << "Door-to-door"
                                      << "Dotodo";
    }
    void typingFilters()
    {
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        RegisterFixture f;
        QVERIFY(f.start());
        QVERIFY(f.app.click(field == "SearchField" ? "FindBtn" : "ReportBtn"));
        QVERIFY(f.app.type(f.app.item(field), keys));
        QCOMPARE(f.app.text(field), shown);
        // Typing goes on where the caret is, in the middle too.
        QQuickItem *input = f.app.item(field);
        // The filter takes the full stop out again, and the caret must still be at 2 for the next
        // key. "ABC56789" becomes "ABQC56789"; a caret thrown to the end by the rewrite would put
        // the Q last.
        input->setProperty("cursorPosition", 2);
        QTest::keyClick(f.app.window(), '.');
        QTest::keyClick(f.app.window(), 'q');
        const QString q = field == "SearchField" ? "q" : "Q";
        QCOMPARE(f.app.text(field), shown.left(2) + q + shown.mid(2));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("marks");      // name, identifier, description: "*" or "-"
        QTest::addColumn<QString>("screenshot"); // saved under this name, if any
        // Exactly the shortest description that is accepted.
        const QString event20 = QString(20, QChar(u'e'));
        // Trimming comes before measuring: the name shrinks to one character, and the description
        // has 23 characters typed but 19 that count.
        QTest::newRow("all three too short or long, after trimming")
            << " A " << QString(71, QChar(u'i')) << "  " + QString(19, QChar(u'e')) + "  "
            << "***"
            << "register-form-errors";
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "***"
                                   << "";
        QTest::newRow("only spaces") << "   "
                                     << "   "
                                     << "    "
                                     << "***"
                                     << "";
        QTest::newRow("shortest valid") << "AB"
                                        << "12" << event20 << "---"
                                        << "";
        QTest::newRow("description of 20 between spaces") << "AB"
                                                          << "12"
                                                          << "   " + event20 + "   "
                                                          << "---"
                                                          << "";
        // The upper limits are 20, 70 and 200 characters; the next row goes over each of them by
        // one.
        QTest::newRow("longest valid") << QString(20, QChar(u'n')) << QString(70, QChar(u'i'))
                                       << QString(200, QChar(u'e')) << "---"
                                       << "";
        QTest::newRow("one over each") << QString(21, QChar(u'n')) << QString(71, QChar(u'i'))
                                       << QString(201, QChar(u'e')) << "***"
                                       << "";
        // Lengths are counted in characters and not in UTF-8 bytes, so two Chinese characters are
        // enough for a name and twenty for a description.
        QTest::newRow("Chinese name of 2") << "黑店"
                                           << "ID"
                                           << "一二三四五六七八九十一二三四五六七八九十"
                                           << "---"
                                           << "";
        QTest::newRow("only the identifier") << "AB"
                                             << "1" << event20 << "-*-"
                                             << "";
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, event);
        QFETCH(QString, marks);
        QFETCH(QString, screenshot);
        RegisterFixture f;
        QVERIFY(f.start());
        QVERIFY(f.app.click("ReportBtn"));
        fillReport(f.app, name, id, event);
        QVERIFY(f.app.click("AddBtn"));
        // Joins the three error labels in the order name, identifier, description, so one
        // comparison shows which fields were marked.
        const QString got = QString(f.app.text("TyrantNameErrorLBL") == "*" ? "*" : "-")
            + (f.app.text("TyrantIDErrorLBL") == "*" ? "*" : "-")
            + (f.app.text("TyrantEventErrorLBL") == "*" ? "*" : "-");
        QCOMPARE(got, marks);
        // The confirmation opens only when no field is marked.
        QCOMPARE(f.app.shown("ConfirmPanel"), marks == "---");
        // The fields now hold their trimmed texts.
        QCOMPARE(f.app.text("TyrantNameInput"), name.trimmed().toUpper());
        QCOMPARE(f.app.text("TyrantEventInput"), event.trimmed().toUpper());
        if (!screenshot.isEmpty())
            f.app.screenshot(screenshot);
        // Valid input sends nothing yet either: the request waits for the confirm button.
        QCOMPARE(f.server.received.size(), 0);
    }

    // The add button's handler toggles the panel: a call while it is open closes it, and the next
    // click opens it again. Cancelling closes it too and leaves the typed text alone.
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
        // The handler is called directly, because a real click would land on the panel that covers
        // the button.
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
        // This year and the twenty before it, newest first.
        QCOMPARE(years.size(), 21);
        QCOMPARE(years.first(), QString::number(now));
        QCOMPARE(years.last(), QString::number(now - 20));
        // The button's text is filled in when the form is opened and not at start.
        QCOMPARE(app.text("AddBtnLBL", app.item("AddRentTyrantCanvas")), QString());
        QVERIFY(app.click("ReportBtn"));
        QCOMPARE(app.text("TitleLBL", app.item("AddRentTyrantCanvas")), QString("報告黑店 \n Report Black Shop"));
        QCOMPARE(app.text("AddBtnLBL", app.item("AddRentTyrantCanvas")),
                 QString("加入此黑店記錄 \n Add Black Shop To List"));
    }

    void insertOutcomes_data()
    {
        QTest::addColumn<QString>("kind"); // answer, refused, stalled
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cleared");
        // Put into the label by the test itself before sending, so that an answer which leaves the
        // label alone can be told from one which empties it.
        const QString unchanged = QStringLiteral("previous status");
        auto ok = [](const char *body) { return ScriptedServer::ok(body); };
        QTest::newRow("ERROR") << "answer" << ok("ERROR") << "Can not add to DB." << false;
        QTest::newRow("error matches nothing") << "answer" << ok("error") << unchanged << false;
        QTest::newRow("Duplicate anywhere") << "answer" << ok("Entry is a DuPlIcAtE") << "Already Existed." << false;
        QTest::newRow("fail1") << "answer" << ok("fail1") << "FAIL1" << false;
        QTest::newRow("Fail2") << "answer" << ok("Fail2") << "FAIL2" << false;
        QTest::newRow("666") << "answer" << ok("666") << "不能加太快" << false;
        // The one outcome in this table that clears the form; the others keep the typed text for
        // another try.
        QTest::newRow("ok") << "answer" << ok("ok") << "已加入 Added" << true;
        QTest::newRow("Created") << "answer" << ok("Created") << "到達每天加入上限 \n Reached Daily Limit" << false;
        QTest::newRow("unknown") << "answer" << ok("Maybe later") << unchanged << false;
        // The body alone would read as a success. The HTTP status is looked at first, so the
        // answer counts as a failure.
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
        // The code holds characters that the form encoding changes, so its raw and its encoded
        // form differ and the log can be searched for both.
        const QString code = QStringLiteral("Se+cr&t 9");
        RegisterFixture f;
        f.server.script(ScriptedServer::Insert, raw,
                        kind == "stalled" ? ScriptedServer::Kind::Stall : ScriptedServer::Kind::Answer);
        // Starts before the app does, so what is logged during start-up is searched as well.
        auto captured = std::make_unique<CapturedLog>();

        QVERIFY(f.start(
            testkit::registerConfig(kind == "refused" ? ScriptedServer::refusingBase() : f.server.base(), code)));
        QVERIFY(f.app.click("ReportBtn"));
        f.app.item("ADDTyrantStatusLBL")->setProperty("text", "previous status");
        // The filters turn these into "SHOP  CO", with two spaces where the ampersand stood, and
        // "91". The description keeps its comma.
        fillReport(f.app, "  Shop & co  ", " 9+1 ", "Sold a broken phone as new, twice");
        f.app.item("TyrantYearDropdown")->setProperty("currentIndex", 2);
        QVERIFY(f.app.click("AddBtn"));
        QVERIFY(f.app.shown("ConfirmPanel"));
        QQuickItem *addBtn = f.app.item("AddBtn");
        bool disabledMeanwhile = false;
        // The button may be enabled again before a check could look, so the moment is caught by
        // signal: when the add button goes off, the confirm button must be off already. Once seen,
        // the flag stays true.
        connect(addBtn, &QQuickItem::enabledChanged, this, [&] {
            disabledMeanwhile = disabledMeanwhile || (!addBtn->isEnabled() && !f.app.item("ConfirmBtn")->isEnabled());
        });
        QVERIFY(f.app.click("ConfirmBtn"));
        // Waiting for the button is waiting for the outcome, whichever kind it is: an answer, a
        // refusal or the timeout.
        QTRY_VERIFY(addBtn->isEnabled());
        QVERIFY(disabledMeanwhile);
        // The lines are taken out and the earlier handler is put back before the checks begin, so
        // what they print does not pass through the capture.
        const QStringList log = std::move(captured->lines);
        captured.reset();
        QCOMPARE(f.app.text("ADDTyrantStatusLBL"), status);
        QVERIFY(!f.app.shown("ConfirmPanel"));
        QCOMPARE(f.app.text("TyrantNameInput"), cleared ? QString() : QString("SHOP  CO"));
        QCOMPARE(f.app.text("TyrantIDInput"), cleared ? QString() : QString("91"));
        QCOMPARE(f.app.text("TyrantEventInput").isEmpty(), cleared);

        QCOMPARE(log.filter(QRegularExpression("^InsertTelegramDetail$")).size(), 1);
        QCOMPARE(log.filter(QRegularExpression("^InsertTelegramDetail : Checking Input\\.\\.\\.\\.$")).size(), 1);
        QVERIFY(log.filter(QRegularExpression("BlackShopService$")).size() >= 1);
        // Looks for the pass code as configured and for the start of its encoded form, as a logged
        // request body would show it.
        for (const QString &line : log)
            QVERIFY2(!line.contains(code) && !line.contains("Se%2Bcr"), qPrintable(line));

        // A refused connection does not reach the server, so there is no request to inspect in
        // that row.
        if (kind != "refused") {
            QCOMPARE(f.server.count(ScriptedServer::Insert), 1);
            const ReceivedRequest *sent = f.server.last(ScriptedServer::Insert);
            // Index 2 in the dropdown is two years back, because the list starts with this year.
            const QString year = QString::number(QDate::currentDate().year() - 2);
            // The body carries the filtered texts and not the typed ones; both spaces in the name
            // are kept and escaped one by one.
            QCOMPARE(sent->body,
                     ("TyrantName=SHOP%20%20CO&TyrantID=91&TyrantEvent=SOLD%20A%20BROKEN%20PHONE%20AS%20NEW%2C%20TWICE"
                      "&TyrantYear="
                      + year + "&PassCode=Se%2Bcr%26t%209")
                         .toUtf8());
            QVERIFY(!sent->hasHeader("cookie"));
        }
    }
};

// As in the rules test, the .moc file must follow because the Q_OBJECT class is defined in this
// .cpp.
PARVELLAN_UI_TEST_MAIN(RegisterScreensTest)
#include "tst_register_screens.moc"
