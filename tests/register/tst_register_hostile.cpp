// The real application against a service that answers as no register does: without end,
// too long, compressed far past any real answer, redirected to another host, or with texts
// the register could never have stored. Whatever comes, the event loop keeps turning, the
// screens stay usable, and nothing is shown that the register did not say.

#include "tests/register/ListRows.h"
#include "tests/register/RegisterFixture.h"

#include "platform/Elements.h"
#include "register/MainCanvasScript.h"
#include "register/Protocol.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <zlib.h>

using registry::MainCanvasScript;
using testkit::entries;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A time limit far beyond what the answers take: what cuts them must be their size.
QByteArray config(const QString &base) { return testkit::registerConfig(base, testkit::kAccessCode, 60); }

QByteArray entry(const QString &name, const QString &id, const QString &year, const QString &event)
{
    return "TyrantNo:1||TyrantName:" + name.toUtf8() + "||TyrantID:" + id.toUtf8() + "||TyrantYear:" + year.toUtf8()
        + "||TyrantEvent:" + event.toUtf8()
        + "||EstablishedDate:2021-01-02T03:04:05Z||EstablishedIP:127.0.*.*||Status:0;;;";
}

QByteArray chunked(const QByteArray &body) { return QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n"; }

const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
const QByteArray closingHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";

QByteArray gzip(const QByteArray &data)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate failed");
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// 48 MB that gzip packs about 33 to 1: under the ratio at which Qt itself calls a compressed
// answer a bomb (40), so only a limit on what it inflates to can stop it.
const QByteArray &bomb()
{
    static const QByteArray packed = [] {
        QByteArray plain;
        plain.reserve(48 * MiB);
        quint32 state = 1;
        while (plain.size() < 48 * MiB) {
            for (int i = 0; i < 100; ++i) {
                state = state * 1664525u + 1013904223u;
                plain += char('a' + (state >> 28));
            }
            plain += QByteArray(2000, 'x');
        }
        QByteArray compressed = gzip(plain);
        if (double(plain.size()) / double(compressed.size()) >= 40)
            qFatal("the bomb packs tighter than Qt's own check lets through");
        return compressed;
    }();
    return packed;
}

QByteArray gzipped(const QByteArray &packed) { return ScriptedServer::ok(packed, "Content-Encoding: gzip\r\n"); }

QByteArray redirect(int code, const QString &to)
{
    return "HTTP/1.1 " + QByteArray::number(code) + " Moved\r\nLocation: " + to.toUtf8()
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// How often the event loop came round while a request was on its way: a timer of no
// interval fires once each time.
class Ticks
{
public:
    Ticks()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { ++count; });
        m_timer.start();
    }
    int count = 0;

private:
    QTimer m_timer;
};

} // namespace

class RegisterHostileTest : public QObject
{
    Q_OBJECT

    // Scripts the hostile answer for `path`, held back until released.
    static void scriptHostile(ScriptedServer &server, const char *path, const QByteArray &raw, const QByteArray &unit)
    {
        if (unit.isEmpty())
            server.script(path, raw, ScriptedServer::Kind::Hold);
        else
            server.scriptEndless(path, raw, unit, ScriptedServer::Kind::Hold);
    }

    // Releases the held answer once the request for it has arrived, and waits until the
    // app is done with it; false, having said why, when either does not happen.
    template<typename Done>
    [[nodiscard]] static bool releaseWhenAsked(ScriptedServer &server, const char *path, int asked, Done done)
    {
        if (!QTest::qWaitFor([&] { return server.count(path) == asked; }, 30000)) {
            qWarning("the request for the held answer never came");
            return false;
        }
        server.releaseHeld();
        if (!QTest::qWaitFor(done, 30000)) {
            qWarning("the app was never done with the answer");
            return false;
        }
        return true;
    }

    // Sends a refresh whose answer is held back until it has been asked for, and waits
    // until it has been dealt with; the event loop's turns meanwhile, or -1.
    int refreshAgainst(testkit::RegisterFixture &f)
    {
        QSignalSpy answered(f.listScript(), &MainCanvasScript::listAnswered);
        f.app.item("SearchField")->setProperty("text", "shop");
        const int asked = f.server.count(ScriptedServer::List) + 1;
        Ticks ticks;
        if (!f.app.click("RefreshBtn")
            || !releaseWhenAsked(f.server, ScriptedServer::List, asked, [&] { return answered.count() == 1; }))
            return -1;
        return ticks.count;
    }

    // Fills the report form validly, confirms it, and waits until the form is idle again;
    // as refreshAgainst.
    int reportAgainst(testkit::RegisterFixture &f)
    {
        if (!f.app.click("ReportBtn"))
            return -1;
        testkit::fillReport(f.app, "Shop", "ID-1", "Sold a broken phone as new");
        const int asked = f.server.count(ScriptedServer::Insert) + 1;
        Ticks ticks;
        if (!f.app.click("AddBtn") || !f.app.click("ConfirmBtn"))
            return -1;
        QQuickItem *addBtn = f.app.item("AddBtn");
        if (addBtn->isEnabled()) {
            qWarning("the add button stayed usable while the report was on its way");
            return -1;
        }
        if (!releaseWhenAsked(f.server, ScriptedServer::Insert, asked, [&] { return addBtn->isEnabled(); }))
            return -1;
        return ticks.count;
    }

    // The hostile answers both requests meet; the insert's limit is far lower, so the same
    // rows cover it too. An empty unit: a plain answer; otherwise it repeats without end.
    void hostileAnswers(const QString &elsewhere)
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QString>("logged");
        const QString tooLong = QStringLiteral("answer from .* is over \\d+ bytes");
        QTest::newRow("endless, chunked") << chunkedHead << chunked(entries(1, 40)) << tooLong;
        QTest::newRow("endless, until closed") << closingHead << entries(1, 40) << tooLong;
        QTest::newRow("oversized, announced") << ScriptedServer::ok(entries(1, 30000)) << QByteArray() << tooLong;
        QTest::newRow("oversized, chunked")
            << chunkedHead + chunked(entries(1, 15000)) + chunked(entries(15001, 15000)) + "0\r\n\r\n"
            << QByteArray() << tooLong;
        QTest::newRow("gzip bomb") << gzipped(bomb()) << QByteArray() << tooLong;
        for (int code : {301, 302, 303, 307, 308})
            QTest::addRow("%d to another host", code)
                << redirect(code, elsewhere) << QByteArray()
                << QStringLiteral("HTTP status %1 from .*: a redirect, which is not followed").arg(code);
    }

private slots:
    void listAgainstHostileAnswers_data() { hostileAnswers(registry::listAddress(m_elsewhere.base())); }
    void listAgainstHostileAnswers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, unit);
        QFETCH(QString, logged);
        m_elsewhere.received.clear();
        testkit::RegisterFixture f;
        // The reset on opening, then the search the hostile answer is asked for once more.
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        scriptHostile(f.server, ScriptedServer::List, raw, unit);
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(7, 2)));
        m_elsewhere.script(ScriptedServer::List,
                           ScriptedServer::ok(entry("Elsewhere", "ID-9", "2021", "Not the register at all")));
        QVERIFY(f.start(config(f.server.base())));
        MainCanvasScript *script = f.openList();
        QVERIFY(script);
        f.app.item("SearchField")->setProperty("text", "shop");
        QVERIFY(f.answered([&] { return f.app.click("RefreshBtn"); }));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        const int turns = refreshAgainst(f);
        QVERIFY(turns > 0);
        // A failed request, told as any other: the rows of this search as they were, the
        // notice that the register could not be reached, none of an empty result.
        QCOMPARE(rowNames(f.app), QStringList({"Shop1", "Shop2", "Shop3"}));
        QCOMPARE(script->failure(), MainCanvasScript::Failure::Unreachable);
        QVERIFY(f.app.shown("ListFailureLbl"));
        QVERIFY(!f.app.shown("NoResultLbl"));
        QCOMPARE(f.app.text("LoadNextPageLbl"), QString("Next Page"));
        QVERIFY(m_elsewhere.received.isEmpty());
        QVERIFY2(f.server.streamed < 64 * MiB, qPrintable(QString::number(f.server.streamed)));

        // Still the same app, and the register's next answer is shown as ever.
        QVERIFY(f.answered([&] { return f.app.click("RefreshBtn"); }));
        QCOMPARE(rowNames(f.app), QStringList({"Shop7", "Shop8"}));
        QCOMPARE(script->failure(), MainCanvasScript::Failure::None);
    }

    void reportAgainstHostileAnswers_data() { hostileAnswers(registry::insertAddress(m_elsewhere.base())); }
    void reportAgainstHostileAnswers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, unit);
        QFETCH(QString, logged);
        m_elsewhere.received.clear();
        testkit::RegisterFixture f;
        scriptHostile(f.server, ScriptedServer::Insert, raw, unit);
        QVERIFY(f.start(config(f.server.base())));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        const int turns = reportAgainst(f);
        QVERIFY(turns > 0);
        // Never "Added" for what the register did not say, and the report is kept for a retry.
        QCOMPARE(f.app.text("ADDTyrantStatusLBL"), QString("Can not add to DB."));
        QCOMPARE(f.app.text("TyrantNameInput"), QString("SHOP"));
        QVERIFY(!f.app.shown("ConfirmPanel"));
        QCOMPARE(f.server.count(ScriptedServer::Insert), 1);
        QVERIFY(m_elsewhere.received.isEmpty());
        QVERIFY2(f.server.streamed < 64 * MiB, qPrintable(QString::number(f.server.streamed)));

        // The register's own answer comes through as ever.
        QVERIFY(f.app.click("AddBtn"));
        QVERIFY(f.app.click("ConfirmBtn"));
        QTRY_COMPARE(f.app.text("ADDTyrantStatusLBL"), QString("已加入 Added"));
    }

    // Texts no register could have stored, in an answer that is otherwise in order.
    void rowsShowOnlyWhatCouldBeStored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("shown"); // name, identifier, year, description
        const QString event = QStringLiteral("Charged twice and refused a refund");
        QTest::newRow("override in the name")
            << QStringLiteral("RTL\u202Eevil.exe") << "AB123456"
            << "2020" << event << QStringList{"RTLevil.exe", "AB12****", "2020", event};
        QTest::newRow("override and isolates in the identifier")
            << "Shop" << QStringLiteral("AB\u202E34\u2066567\u20698") << "2020" << event
            << QStringList{"Shop", "AB34****", "2020", event};
        QTest::newRow("marks, embeddings, pops") << QStringLiteral("A\u200EB\u200FC\u061CD\u202AE\u202BF\u202CG\u202DH")
                                                 << QStringLiteral("\u2067ID-1\u2068") << QStringLiteral("20\u202E20")
                                                 << QStringLiteral("Charged \u202Etwice\u202C and refused a refund")
                                                 << QStringList{"ABCDEFGH", "ID-1****", "2020", event};
        const QString longName(1 << 20, u'N'); // unbroken, 1 M units
        QTest::newRow("a name of a million units")
            << longName << "AB123456"
            << "2020" << event << QStringList{QString(20, u'N') + u'…', "AB12****", "2020", event};
        QTest::newRow("too long everywhere")
            << QString(21, u'n') << QString(300, u'I') << QStringLiteral("2020").repeated(100) << QString(10000, u'e')
            << QStringList{QString(20, u'n') + u'…', QString(70, u'I') + u'…' + "*****", "2020…", QString(90, u'e')};
        QTest::newRow("no half of a pair at the cut")
            << QString(19, u'a') + QStringLiteral("😀b") << "AB123456"
            << "2020" << event << QStringList{QString(19, u'a') + u'…', "AB12****", "2020", event};
        QTest::newRow("at the limits, whole")
            << QString(20, u'n') << QString(70, u'I') << "2020" << QString(150, u'e')
            << QStringList{QString(20, u'n'), QString(70, u'I') + "*****", "2020", QString(150, u'e')};
    }
    void rowsShowOnlyWhatCouldBeStored()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, year);
        QFETCH(QString, event);
        QFETCH(QStringList, shown);
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 3)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entry(name, id, year, event) + entries(2, 1)),
                        ScriptedServer::Kind::Hold);
        QVERIFY(f.start(config(f.server.base())));
        MainCanvasScript *script = f.openList();
        QVERIFY(script);
        QVERIFY(refreshAgainst(f) > 0);

        QCOMPARE(rowNames(f.app).size(), 2);
        QQuickItem *row = nullptr;
        for (QQuickItem *child : f.app.item("scrollContent")->childItems())
            if (child->isVisible() && !row)
                row = child;
        QVERIFY(row);
        const QStringList texts{f.app.text("TyrantName", row), f.app.text("TyrantID", row),
                                f.app.text("TyrantYear", row), f.app.text("TyrantEvent", row)};
        QCOMPARE(texts, shown);
        // The next row is untouched by whatever the first held.
        QCOMPARE(rowNames(f.app).last(), QString("Shop2"));
    }

private:
    // Another host, where nothing of the register's may ever arrive.
    ScriptedServer m_elsewhere;
};

PARVELLAN_UI_TEST_MAIN(RegisterHostileTest)
#include "tst_register_hostile.moc"
