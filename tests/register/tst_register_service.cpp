// End to end: the app against the real register service on loopback with a fresh SQLite
// store. A shop is reported through the form and found in the list; then more entries than
// one page holds are paged through by real drags past the bottom.

#include "tests/support/AppHarness.h"
#include "tests/register/ListRows.h"
#include "tests/support/MainCanvasProbe.h"

#include "platform/Elements.h"
#include "platform/HttpClient.h"
#include "platform/Routine.h"
#include "register/MainCanvasScript.h"
#include "register/Protocol.h"

#include <QDate>
#include <algorithm>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using registry::MainCanvasScript;
using testkit::MainCanvasProbe;

// Starts one service process in initTestCase and lets the test functions share it, its database
// and the access code, while each test starts its own app. Before each test, init points the app's
// configuration at that service, so a test may override it freely. Qt Test runs the private slots
// in declaration order, and pageThroughByDragging counts on the entry left by
// reportAShopThenFindIt, so neither reordering them nor running the paging test alone keeps its
// totals. The certificate test uses a second service with a separate database and leaves those
// totals untouched.
class RegisterServiceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first: a process still running is ended before the
    // directory with its database is removed.
    QProcess m_service;
    QString m_base;
    // The same code goes into the service's code file, the app's configuration and the directly
    // inserted forms; the three must agree.
    QString m_code;

    // Reports straight to the service, through the app's own HTTP client.
    QString insertDirectly(const QString &name, const QString &id, const QString &base = {})
    {
        // An empty base means the shared service; the certificate test passes its own address
        // instead.
        platform::HttpRequest request(registry::insertAddress(base.isEmpty() ? m_base : base),
                                      registry::insertForm(name, id,
                                                           QStringLiteral("Sold a broken phone as new, twice"),
                                                           QString::number(QDate::currentDate().year()), m_code));
        QSignalSpy done(&request, &platform::HttpRequest::finished);
        request.send();
        // Waiting runs an event loop, which lets the asynchronous reply arrive. A timeout gives a
        // text that matches neither "OK" nor the certificate pattern, so callers fail on it
        // without a separate check.
        if (!done.wait(10000))
            return QStringLiteral("<no answer>");
        return request.failed() ? request.error() : request.text();
    }

    // Starts the service on a free loopback port; its base address, or empty.
    static QString startService(QProcess &service, const QStringList &arguments, const QString &scheme)
    {
        service.setProgram(QStringLiteral(PARVELLAN_REGISTER_BINARY));
        // Port 0 lets the system pick a free port, which is why the address has to be read back
        // from the output. The page size of 8 is what the row counts in pageThroughByDragging are
        // built on.
        service.setArguments(QStringList{"--port", "0", "--min-interval", "0", "--daily-limit", "0", "--page-size", "8"}
                             + arguments);
        // Standard error passes through to the test's own, so readAll below sees only standard
        // output, where the listening line must appear.
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start();
        // QVERIFY returns without a value and so can't be used in a function returning QString;
        // failures are warned about here, and callers check for an empty address.
        if (!service.waitForStarted(10000)) {
            qWarning("the register service does not start: %s", qPrintable(service.errorString()));
            return {};
        }
        QString line;
        // Output may come in pieces, so they are joined until a line ends. The ten seconds apply
        // to each wait, and the loop also stops if the process exits.
        while (!line.contains('\n') && service.waitForReadyRead(10000))
            line += QString::fromUtf8(service.readAll());
        const QRegularExpressionMatch m = QRegularExpression("listening on ([0-9.]+):(\\d+)").match(line);
        if (!m.hasMatch()) {
            qWarning("the register service said: %s", qPrintable(line));
            return {};
        }
        return QStringLiteral("%1://%2:%3/BlackShopService").arg(scheme, m.captured(1), m.captured(2));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
        // The upper bound is exclusive, so each index is valid. The alphabet leaves out I, O, l, 0
        // and 1, and its plain letters and digits need no escaping in the JSON of init.
        for (int i = 0; i < 10; ++i)
            m_code += alphabet.at(QRandomGenerator::global()->bounded(alphabet.size()));
        QFile codeFile(m_dir.filePath("access-code"));
        QVERIFY(codeFile.open(QIODevice::WriteOnly));
        codeFile.write(m_code.toUtf8());
        // Closing flushes the code to disk before the service is started with this file.
        codeFile.close();

        m_base = startService(
            m_service,
            {"--database", "sqlite:" + m_dir.filePath("register.db"), "--access-code-file", codeFile.fileName()},
            QStringLiteral("http"));
        QVERIFY(!m_base.isEmpty());
    }

    // Runs before each test function, and so also undoes the https address that
    // untrustedCertificateIsRefused writes.
    void init()
    {
        testkit::writeConfigOverride(
            QStringLiteral(R"({"serviceBaseAddress": "%1", "accessCode": "%2"})").arg(m_base, m_code).toUtf8());
    }

    void cleanupTestCase()
    {
        testkit::writeConfigOverride({});
        m_service.terminate();
        if (!m_service.waitForFinished(5000))
            m_service.kill();
    }

    // A certificate nobody vouches for ends the request: nothing is sent, nothing is shown.
    void untrustedCertificateIsRefused()
    {
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", m_dir.filePath("key.pem"), "-out",
                       m_dir.filePath("cert.pem")});
        // Covers both a missing openssl, where the wait fails, and one that rejects these options
        // with a non-zero exit code.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            QSKIP("openssl cannot make a test certificate here");
        QProcess tlsService;
        const QString base = startService(tlsService,
                                          {"--database", "sqlite:" + m_dir.filePath("tls.db"), "--access-code-file",
                                           m_dir.filePath("access-code"), "--tls-cert", m_dir.filePath("cert.pem"),
                                           "--tls-key", m_dir.filePath("key.pem")},
                                          QStringLiteral("https"));
        QVERIFY(!base.isEmpty());
        testkit::writeConfigOverride(
            QStringLiteral(R"({"serviceBaseAddress": "%1", "accessCode": "%2"})").arg(base, m_code).toUtf8());
        // The app's HTTP client is checked alone first; "OK" or a timeout would not match the
        // pattern.
        QVERIFY(QRegularExpression("SSL|certificate", QRegularExpression::CaseInsensitiveOption)
                    .match(insertDirectly(QStringLiteral("TLS SHOP"), QStringLiteral("TLS1"), base))
                    .hasMatch());
        {
            testkit::App app;
            QVERIFY(app.start());
            // Must be set before the click. Qt Test also fails the test if the announced warning
            // never comes, so this requires the warning as well as silencing it.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("SSL|certificate", QRegularExpression::CaseInsensitiveOption));
            QVERIFY(app.click("FindBtn"));
            MainCanvasScript *list = app.item("MainCanvas")->findChild<MainCanvasScript *>();
            // A spy counts only signals emitted after its creation, so the answer to the click
            // must still be outstanding here.
            QSignalSpy answered(list, &MainCanvasScript::listAnswered);
            // Waiting for the answer first makes the empty list meaningful: it is empty after the
            // refusal, not merely because the request is still under way.
            QTRY_COMPARE(answered.count(), 1);
            QCOMPARE(rowNames(app), QStringList{});
        }
        tlsService.terminate();
        tlsService.waitForFinished(5000);
    }

    void reportAShopThenFindIt()
    {
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("ReportBtn"));
        QVERIFY(app.type(app.item("TyrantNameInput"), "Noodle House"));
        QVERIFY(app.type(app.item("TyrantIDInput"), "hk-1234.5678"));
        QVERIFY(app.type(app.item("TyrantEventInput"), "Charged twice for one bowl, then shouted."));
        // The field has upper-cased the typed "hk-1234.5678" and dropped the dash and the dot.
        QCOMPARE(app.text("TyrantIDInput"), QString("HK12345678"));
        QVERIFY(app.click("AddBtn"));
        QVERIFY(app.shown("ConfirmPanel"));
        QVERIFY(app.click("ConfirmBtn"));
        QTRY_COMPARE(app.text("ADDTyrantStatusLBL"), QString("已加入 Added"));
        // The outcome takes focus in the turn after it is shown; typing begun before that
        // would lose its field halfway.
        QTRY_VERIFY(app.item("ADDTyrantStatusLBL")->hasActiveFocus());
        QCOMPARE(app.text("TyrantNameInput"), QString());
        QVERIFY(!app.shown("ConfirmPanel"));

        // The same shop again is a duplicate.
        QVERIFY(app.type(app.item("TyrantNameInput"), "Noodle House"));
        // Typed already in its normal form this time, so the duplicate is recognised by the
        // normalised ID rather than by the raw typing of the first report.
        QVERIFY(app.type(app.item("TyrantIDInput"), "HK12345678"));
        QVERIFY(app.type(app.item("TyrantEventInput"), "Charged twice for one bowl, then shouted."));
        QVERIFY(app.click("AddBtn"));
        QVERIFY(app.click("ConfirmBtn"));
        // The label may still show the earlier outcome at first, so the comparison is retried
        // until the new text replaces it.
        QTRY_COMPARE(app.text("ADDTyrantStatusLBL"), QString("Already Existed."));

        QVERIFY(app.click("BackBtn", app.item("AddRentTyrantCanvas")));
        QVERIFY(app.click("FindBtn"));
        MainCanvasScript *list = app.item("MainCanvas")->findChild<MainCanvasScript *>();
        QSignalSpy answered(list, &MainCanvasScript::listAnswered);
        QTRY_COMPARE(answered.count(), 1);
        QVERIFY(rowNames(app).contains("NOODLE HOUSE"));

        QVERIFY(app.type(app.item("SearchField"), "noodle"));
        QVERIFY(app.click("RefreshBtn"));
        // The spy keeps its count, so the answer to the refreshed search is the second one.
        QTRY_COMPARE(answered.count(), 2);
        // The lower-case search finds the upper-cased name, and the single row shows that the
        // refused duplicate added no entry.
        QCOMPARE(rowNames(app), QStringList{"NOODLE HOUSE"});
        QQuickItem *row = MainCanvasProbe(list).rowAt(0);
        QVERIFY(row);
        // The list masks the last four of the ten characters: HK12345678 becomes HK1234****.
        QCOMPARE(platform::text(platform::findElement(row, "TyrantID")), QString("HK1234****"));
        // No year was typed into the form, so the entry is expected to carry the current one.
        QCOMPARE(platform::text(platform::findElement(row, "TyrantYear")),
                 QString::number(QDate::currentDate().year()));
        QCOMPARE(platform::text(
                     platform::findElementPath(row, {"TGDescriptionScrollView", "Viewport", "Content", "TyrantEvent"})),
                 QString("CHARGED TWICE FOR ONE BOWL, THEN SHOUTED"));
        app.screenshot("register-list-found");
    }

    void pageThroughByDragging()
    {
        // With the shop of the test before, 17 entries: pages of 8, 8 and 1.
        for (int i = 1; i <= 16; ++i)
            QCOMPARE(insertDirectly(QStringLiteral("PAGED SHOP %1").arg(i), QStringLiteral("PG%1").arg(i)),
                     QString("OK"));

        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(app.click("FindBtn"));
        MainCanvasScript *list = app.item("MainCanvas")->findChild<MainCanvasScript *>();
        QSignalSpy answered(list, &MainCanvasScript::listAnswered);
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(rowNames(app).size(), 8);
        QCOMPARE(rowNames(app).first(), QString("PAGED SHOP 16")); // newest first

        // A drag that ends in a fling may bounce past the bottom again after its page came,
        // and so ask for the one after it too.
        QList<int> seen{8};
        // The label ends the loop; the limit of 20 drags keeps a list that never reaches its end
        // from hanging the test.
        for (int tries = 0; tries < 20 && app.text("LoadNextPageLbl") != QLatin1String("End of Records"); ++tries) {
            QVERIFY(app.drag(app.item("scrollView"), -600, 20, true));
            // Rows are counted only once no request is running, so a page still loading is not
            // missed.
            QTRY_VERIFY(!list->busy());
            // Only changes are recorded: usually 8, 16, 17, or 8, 17 when one fling fetched two
            // pages.
            if (rowNames(app).size() != seen.last())
                seen << int(rowNames(app).size());
        }
        QCOMPARE(app.text("LoadNextPageLbl"), QString("End of Records"));
        QCOMPARE(seen.last(), 17);
        // If the last page replaced the rows, the counts would fall to 1 and the sequence would no
        // longer be sorted.
        QVERIFY2(std::is_sorted(seen.begin(), seen.end()), "pages are appended, never replaced");
        // Each page takes one row more than its entries: 8+1, 8+1 and 1+1 make 20, while rowNames
        // gives 17.
        QCOMPARE(MainCanvasProbe(list).totalRow(), 9 + 9 + 2);

        QStringList names = rowNames(app);
        QCOMPARE(names.size(), 17);
        // A count of 17 alone could hide an entry shown twice in place of a lost one; the names
        // must also be distinct.
        names.removeDuplicates();
        QCOMPARE(names.size(), 17);
        QVERIFY(names.contains("NOODLE HOUSE"));
        // The counter ends one above the three pages that hold entries.
        QCOMPARE(MainCanvasProbe(list).currentPage(), 4);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc file has to be included below, after
// the class; without it the meta-object code would be undefined at link time.
PARVELLAN_UI_TEST_MAIN(RegisterServiceTest)
#include "tst_register_service.moc"
