// An entry of the record list read whole: a tap (or a reader's press, or Return) on a row
// opens the entry over the list with all of its description, its year, its identifier masked
// as in the row and the day it was reported; Back returns to the list where it was, with its
// rows as they were and nothing asked of the register.

#include "AccessibleTree.h"
#include "AppHarness.h"
#include "ListRows.h"
#include "RegisterFixture.h"
#include "ScriptedServer.h"

#include "platform/Elements.h"

#include <QLocale>
#include <QQuickWindow>
#include <QTest>

namespace {

// Thirty entries; the twelfth has a description longer than a row shows.
QByteArray register30(const QString &longEvent)
{
    QByteArray body = testkit::entries(1, 11);
    body += "TyrantNo:12||TyrantName:Long Story||TyrantID:AB123456||TyrantYear:2019||TyrantEvent:" + longEvent.toUtf8()
        + "||EstablishedDate:2021-03-04T05:06:07.000Z||EstablishedIP:127.0.*.*||Status:0;;;";
    body += testkit::entries(13, 18);
    return body;
}

QQuickItem *rowNamed(testkit::App &app, const QString &name)
{
    for (QQuickItem *row : app.item("scrollContent")->childItems())
        if (platform::text(platform::findElement(row, QStringLiteral("TyrantName"))) == name)
            return row;
    return nullptr;
}

} // namespace

class RegisterReadingTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    void entryReadWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tap") << "tap";
        QTest::newRow("reader's press") << "press";
        QTest::newRow("Return") << "key";
    }
    void entryReadWhole()
    {
        QFETCH(QString, how);
        QString longEvent;
        for (int i = 0; longEvent.size() < 190; ++i)
            longEvent += QStringLiteral("Part %1 of what happened. ").arg(i);
        longEvent = longEvent.left(190);
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(register30(longEvent)));
        QVERIFY(f.start());
        f.app.window()->resize(390, 844);
        QVERIFY(f.openList());
        const QStringList before = rowNames(f.app);
        QQuickItem *row = rowNamed(f.app, QStringLiteral("Long Story"));
        QVERIFY(row);
        QCOMPARE(platform::text(
                     platform::findElementPath(row, {"TGDescriptionScrollView", "Viewport", "Content", "TyrantEvent"})),
                 longEvent.left(90));

        // The row in sight, at the top of the list, as a user scrolls to it.
        QQuickItem *list = f.app.item("scrollView");
        QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
        const qreal at = row->mapToItem(content, QPointF(0, 0)).y() - 4;
        list->setProperty("contentY", at);
        const qreal where = list->property("contentY").toReal();
        const int asked = f.server.count(ScriptedServer::List);

        if (how == "tap") {
            QVERIFY(f.app.click(row));
        } else if (how == "press") {
            QVERIFY(testkit::press(row));
        } else {
            list->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(f.app.window(), Qt::Key_Return);
        }
        QTRY_VERIFY(f.app.shown("EntryPanel"));
        QCOMPARE(f.app.text("EntryNameLBL"), QString("Long Story"));
        QCOMPARE(f.app.text("EntryEventLBL"), longEvent);
        QCOMPARE(f.app.text("EntryIDLBL"), QString("Identifier: AB12****"));
        QCOMPARE(f.app.text("EntryYearLBL"), QString("Year it happened: 2019"));
        QVERIFY2(f.app.text("EntryDateLBL").contains(QStringLiteral("2021-03-0")),
                 qPrintable(f.app.text("EntryDateLBL")));
        QCOMPARE(f.app.window()->activeFocusItem(), f.app.item("EntryBackBtn"));
        // The list beneath is out of a reader's reach meanwhile.
        QVERIFY(!list->isVisible());

        QTest::keyClick(f.app.window(), Qt::Key_Escape);
        QVERIFY(!f.app.shown("EntryPanel"));
        QVERIFY(f.app.shown("MainCanvas"));
        QCOMPARE(list->property("contentY").toReal(), where);
        QCOMPARE(rowNames(f.app), before);
        QCOMPARE(platform::text(
                     platform::findElementPath(row, {"TGDescriptionScrollView", "Viewport", "Content", "TyrantEvent"})),
                 longEvent.left(90));
        QCOMPARE(f.server.count(ScriptedServer::List), asked);
    }

    // A drag over the rows moves the list and opens nothing.
    void draggingOpensNothing()
    {
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(testkit::entries(1, 30)));
        QVERIFY(f.start());
        QVERIFY(f.openList());
        QQuickItem *list = f.app.item("scrollView");
        QVERIFY(f.app.drag(list, -200));
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(list->property("contentY").toReal() > 0);
        QVERIFY(!f.app.shown("EntryPanel"));
    }
};

PARVELLAN_UI_TEST_MAIN(RegisterReadingTest)
#include "tst_register_reading.moc"
