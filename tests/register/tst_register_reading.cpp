// An entry of the record list read whole: a tap (or a reader's press, or Return) on a row
// opens the entry over the list with all of its description, its year, its identifier masked
// as in the row and the day it was reported; Back returns to the list where it was, with its
// rows as they were and nothing asked of the register.

#include "tests/support/AccessibleTree.h"
#include "tests/support/AppHarness.h"
#include "tests/register/ListRows.h"
#include "tests/register/RegisterFixture.h"
#include "tests/register/ScriptedServer.h"

#include "platform/Elements.h"
#include "platform/LeanText.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QtQuickTest/quicktest.h>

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

// Entries whose texts wrap in every way a row's texts do: long names in Chinese and in
// English, an identifier of one unbroken word, a description at its longest shown.
QByteArray wrappingEntries(int count)
{
    QByteArray body;
    for (int no = 1; no <= count; ++no) {
        const QByteArray name = no == 2 ? QByteArray("<b>Shop</b> &amp;Co")
            : no % 3 == 0               ? QString(12 + no % 9, QChar(0x9ed1)).toUtf8()
            : no % 3 == 1 ? "Shop " + QByteArray::number(no) + QByteArray(" and Sons Trading Company").repeated(no % 4)
                          : "S" + QByteArray::number(no);
        body += "TyrantNo:" + QByteArray::number(no) + "||TyrantName:" + name
            + "||TyrantID:" + QByteArray("AB").repeated(no % 30) + QByteArray::number(no)
            + "||TyrantYear:" + QByteArray::number(2000 + no % 21)
            + "||TyrantEvent:" + QByteArray("Charged twice, refused a refund. ").repeated(no % 5)
            + "||EstablishedDate:2021-01-02T03:04:05.000Z||EstablishedIP:127.0.*.*||Status:0;;;";
    }
    return body;
}

// Every fault in how the rows under content are drawn with the list where it is: a row in
// sight draws each of its texts, in the size its label was given; a row more than a view's
// height away from the view draws none.
QStringList drawingFaults(QQuickItem *list, QQuickItem *content)
{
    static const QList<QStringList> paths{{"TyrantName"},
                                          {"TyrantYear"},
                                          {"TyrantID"},
                                          {"TGDescriptionScrollView", "Viewport", "Content", "TyrantEvent"}};
    QStringList faults;
    const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    for (QQuickItem *row : content->childItems()) {
        const QRectF rect = row->mapRectToScene(row->boundingRect());
        const bool inSight = rect.intersects(view);
        const bool far
            = rect.bottom() < view.top() - view.height() - 1 || rect.top() > view.bottom() + view.height() + 1;
        for (const QStringList &path : paths) {
            auto *label = qobject_cast<platform::LeanText *>(platform::findElementPath(row, path));
            if (!label) {
                faults << QStringLiteral("a row has no lean %1").arg(path.last());
                continue;
            }
            const QString what = QStringLiteral("%1 \"%2\"").arg(path.last(), label->text());
            const QQuickItem *drawing = label->drawing();
            if (far && drawing)
                faults << what + QStringLiteral(" is drawn far from the view");
            if (!inSight || label->text().isEmpty())
                continue;
            if (!drawing) {
                faults << what + QStringLiteral(" is in sight and not drawn");
                continue;
            }
            if (drawing->property("text").toString() != label->text())
                faults << what + QStringLiteral(" draws \"%1\"").arg(drawing->property("text").toString());
            if (drawing->size() != label->size())
                faults << what + QStringLiteral(" is drawn in another box than its own");
            const qreal drawnHeight = drawing->property("contentHeight").toReal();
            const qreal drawnWidth = drawing->property("contentWidth").toReal();
            if (!qFuzzyCompare(drawnHeight, label->height()) || drawnWidth > label->width() + 0.5)
                faults << what
                        + QStringLiteral(" takes %1x%2 drawn, its label %3x%4")
                              .arg(drawnWidth)
                              .arg(drawnHeight)
                              .arg(label->width())
                              .arg(label->height());
        }
    }
    return faults;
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

    // Rows draw their texts only in and near the view; wherever the list is scrolled to, and
    // after the platform's font has grown, what a row in sight draws fills its texts' boxes
    // exactly, so its layout is the one a drawn text takes.
    void rowsDrawnWhereSeen()
    {
        testkit::RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(wrappingEntries(150)));
        QVERIFY(f.start());
        f.app.window()->resize(390, 844);
        QVERIFY(f.openList());
        QQuickItem *list = f.app.item("scrollView");
        QQuickItem *content = f.app.item("scrollContent");
        QCOMPARE(content->childItems().size(), 150);
        const QFont original = QGuiApplication::font();
        const auto restore = qScopeGuard([original] { QGuiApplication::setFont(original); });
        const struct
        {
            qreal scale;
            QSize window;
        } conditions[] = {{1.0, {390, 844}}, {1.5, {390, 844}}, {1.5, {844, 390}}};
        for (const auto &[scale, window] : conditions) {
            QFont font = original;
            font.setPointSizeF(original.pointSizeF() * scale);
            QGuiApplication::setFont(font);
            f.app.window()->resize(window);
            QCoreApplication::processEvents();
            QVERIFY(QQuickTest::qWaitForPolish(f.app.window()));
            const qreal most = list->property("contentHeight").toReal() - list->height();
            for (const qreal share : {0.0, 0.37, 0.8, 1.0}) {
                list->setProperty("contentY", share * most);
                QVERIFY(QQuickTest::qWaitForPolish(f.app.window()));
                const QStringList faults = drawingFaults(list, content);
                QVERIFY2(faults.isEmpty(),
                         qPrintable(QStringLiteral("font x%1, %2x%3, at %4 of the list: ")
                                        .arg(scale)
                                        .arg(window.width())
                                        .arg(window.height())
                                        .arg(share)
                                    + faults.mid(0, 8).join(QStringLiteral("; "))));
            }
        }
        // Texts from other users are drawn as they are, never read as markup.
        list->setProperty("contentY", 0);
        QVERIFY(QQuickTest::qWaitForPolish(f.app.window()));
        auto *marked = qobject_cast<platform::LeanText *>(
            platform::findElement(rowNamed(f.app, "<b>Shop</b> &amp;Co"), "TyrantName"));
        QVERIFY(marked && marked->drawing());
        const qreal literal
            = QFontMetricsF(marked->drawing()->property("font").value<QFont>()).horizontalAdvance(marked->text());
        QVERIFY2(qAbs(marked->drawing()->property("contentWidth").toReal() - literal) < 2,
                 qPrintable(QStringLiteral("drawn %1 px wide, the text as it is %2 px")
                                .arg(marked->drawing()->property("contentWidth").toReal())
                                .arg(literal)));

        // As drawn: ink where a row in sight has its name.
        const QImage image = f.app.window()->grabWindow();
        QQuickItem *name = nullptr;
        for (QQuickItem *row : content->childItems())
            if (row->mapToItem(list, QPointF(0, 0)).y() > 0 && !name)
                name = platform::findElement(row, QStringLiteral("TyrantName"));
        QVERIFY(name);
        const QRect box = name->mapRectToScene(name->boundingRect()).toAlignedRect() & image.rect();
        int darkest = 255;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        QVERIFY2(darkest < 100, qPrintable(QStringLiteral("the darkest pixel of a name in sight is %1").arg(darkest)));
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
