// The record list and the report form as a screen reader and a keyboard meet them, in the
// real layout against a scripted loopback server: the entries read as list items, the
// notices are announced, the filters and the form work by accessible actions, and the
// confirmation keeps focus to itself.

#include "tests/support/AccessibleTree.h"
#include "tests/support/AppHarness.h"
#include "tests/register/RegisterFixture.h"
#include "tests/register/ScriptedServer.h"

#include "platform/Elements.h"
#include "register/MainCanvasScript.h"

#include <QGuiApplication>
#include <QtQuickTest/quicktest.h>
#include <QLocale>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using registry::MainCanvasScript;
using testkit::entries;
using testkit::RegisterFixture;

namespace {

QList<QAccessibleInterface *> shownWithRole(QQuickWindow *window, QAccessible::Role role)
{
    QList<QAccessibleInterface *> found;
    for (QAccessibleInterface *element : testkit::accessibleElements(window))
        if (testkit::showing(element) && element->role() == role)
            found << element;
    return found;
}

int rowCount(testkit::App &app) { return int(shownWithRole(app.window(), QAccessible::ListItem).size()); }

} // namespace

class RegisterAccessibilityTest : public QObject
{
    Q_OBJECT

    // Opens the list from the home screen by a reader's press and waits for its first answer.
    [[nodiscard]] MainCanvasScript *openList(testkit::App &app)
    {
        QQuickItem *find = testkit::shownNamed(app.window(), "FindBtn");
        auto *script = app.item("MainCanvas")->findChild<MainCanvasScript *>();
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        if (!find || !testkit::press(find) || !answered.wait(5000))
            return nullptr;
        return script;
    }

private slots:
    void initTestCase() { testkit::enableAccessibility(); }
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    void entriesReadAsListItems()
    {
        RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 5)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok("No rows"));
        QVERIFY(f.start());
        MainCanvasScript *script = openList(f.app);
        QVERIFY(script);
        // The launch ad's reminder stays in the overlay until the ad has had its chance.
        QVERIFY(testkit::onlyReachable(f.app.window(), {"MainCanvas", "AdReminderLBL"}));

        // Each card is one item, read as a sighted user reads it: name, year, identifier,
        // description.
        const QList<QAccessibleInterface *> items = shownWithRole(f.app.window(), QAccessible::ListItem);
        QCOMPARE(items.size(), 5);
        QQuickItem *list = f.app.item("scrollView");
        QCOMPARE(testkit::accessibleOf(list)->role(), QAccessible::List);
        for (int i = 0; i < items.size(); ++i) {
            QQuickItem *row = testkit::itemOf(items.at(i));
            QVERIFY(testkit::within(row, list));
            QStringList seen;
            for (const char *part : {"TyrantName", "TyrantYear", "TyrantID", "TyrantEvent"})
                seen << platform::text(platform::findElement(row, QLatin1String(part)));
            QCOMPARE(seen.at(0), QStringLiteral("Shop%1").arg(i + 1));
            QCOMPARE(items.at(i)->text(QAccessible::Name), seen.join(QStringLiteral(", ")));
        }

        // Nothing found: the notice shows as an alert, which a reader speaks when it appears,
        // and no stale rows are offered.
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        f.app.item("SearchField")->setProperty("text", "zzz");
        QVERIFY(testkit::press(testkit::shownNamed(f.app.window(), "RefreshBtn")));
        QVERIFY(answered.wait(5000));
        const QList<QAccessibleInterface *> alerts = shownWithRole(f.app.window(), QAccessible::AlertMessage);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first()->text(QAccessible::Name), QString("No matching entries"));
        QVERIFY(shownWithRole(f.app.window(), QAccessible::ListItem).isEmpty());
    }

    // The list scrolls by keys once Tab has reached it.
    void listScrollsByKeys()
    {
        RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 20)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(21, 20)));
        QVERIFY(f.start());
        QVERIFY(openList(f.app));
        // The answer can come before the screen's first frame: until its layouts have run, the
        // list is taller than it is shown, and End stops short of the bottom.
        QVERIFY(QQuickTest::qWaitForPolish(f.app.window()));
        QQuickItem *list = f.app.item("scrollView");
        for (int i = 0; i < 12 && f.app.window()->activeFocusItem() != list; ++i)
            QTest::keyClick(f.app.window(), Qt::Key_Tab);
        QCOMPARE(f.app.window()->activeFocusItem(), list);
        QTest::keyClick(f.app.window(), Qt::Key_End);
        const qreal end = list->property("contentY").toReal();
        QVERIFY(end > 0);
        QTest::keyClick(f.app.window(), Qt::Key_Up);
        QVERIFY(list->property("contentY").toReal() < end);
        QTest::keyClick(f.app.window(), Qt::Key_Home);
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());

        // Going on down from the last row asks for the next page, as a pull does.
        QTest::keyClick(f.app.window(), Qt::Key_End);
        const int asked = f.server.count(ScriptedServer::List);
        QTest::keyClick(f.app.window(), Qt::Key_Down);
        QTRY_COMPARE(f.server.count(ScriptedServer::List), asked + 1);
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("2"));
        QTRY_COMPARE(rowCount(f.app), 40);
    }

    // A reader cannot drag: the next page is a button over the list's end that pulls the
    // list as a finger does. It is gone while a page is on its way and once there is no more.
    void nextPageByPress()
    {
        RegisterFixture f;
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(1, 20)));
        f.server.script(ScriptedServer::List, ScriptedServer::ok(entries(21, 20)), ScriptedServer::Kind::Hold);
        f.server.script(ScriptedServer::List, ScriptedServer::ok("No rows"));
        QVERIFY(f.start());
        MainCanvasScript *script = openList(f.app);
        QVERIFY(script);
        QQuickItem *more = testkit::shownNamed(f.app.window(), "NextPageBtn");
        QVERIFY(more);
        QCOMPARE(testkit::accessibleOf(more)->role(), QAccessible::Button);
        QCOMPARE(testkit::accessibleOf(more)->text(QAccessible::Name), QString("Load more entries"));

        QVERIFY(testkit::press(more));
        QTRY_COMPARE(f.server.count(ScriptedServer::List), 2);
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("2"));
        QVERIFY(!testkit::shownNamed(f.app.window(), "NextPageBtn"));
        f.server.releaseHeld();
        QTRY_COMPARE(rowCount(f.app), 40);
        const QList<QAccessibleInterface *> rows = shownWithRole(f.app.window(), QAccessible::ListItem);
        QVERIFY(rows.last()->text(QAccessible::Name).startsWith(QStringLiteral("Shop40, 2020, ")));

        // The last page: "No rows", and nothing more to ask for.
        QSignalSpy answered(script, &MainCanvasScript::listAnswered);
        more = testkit::shownNamed(f.app.window(), "NextPageBtn");
        QVERIFY(more);
        QVERIFY(testkit::press(more));
        QVERIFY(answered.wait(5000));
        QCOMPARE(f.server.last(ScriptedServer::List)->field("CurrentPage"), QString("3"));
        QCOMPARE(f.app.text("LoadNextPageLbl"), QString("End of Records"));
        QVERIFY(!testkit::shownNamed(f.app.window(), "NextPageBtn"));
        QCOMPARE(rowCount(f.app), 40);
    }

    // The filters reload the list when a reader works them, as they do under a finger.
    void filtersWorkByActions()
    {
        RegisterFixture f;
        QVERIFY(f.start());
        QVERIFY(openList(f.app));

        QQuickItem *newest = f.app.item("GroupToggle");
        int asked = f.server.count(ScriptedServer::List);
        QVERIFY(testkit::doAction(newest, QAccessibleActionInterface::toggleAction()));
        QVERIFY(!newest->property("checked").toBool());
        QTRY_COMPARE(f.server.count(ScriptedServer::List), asked + 1);

        // Its one choice (all entries) is chosen again by stepping, which reloads as a tap does.
        QQuickItem *category = f.app.item("CategoryDropdown");
        asked = f.server.count(ScriptedServer::List);
        QVERIFY(testkit::doAction(category, QAccessibleActionInterface::increaseAction()));
        QCOMPARE(category->property("currentIndex").toInt(), 0);
        QTRY_COMPARE(f.server.count(ScriptedServer::List), asked + 1);

        // Opened, its row is offered and chosen by pressing it.
        asked = f.server.count(ScriptedServer::List);
        QVERIFY(testkit::press(category));
        QList<QAccessibleInterface *> rows;
        QTRY_VERIFY((rows = shownWithRole(f.app.window(), QAccessible::ListItem)).size() == 1);
        QCOMPARE(rows.at(0)->text(QAccessible::Name), category->property("model").toStringList().at(0));
        QVERIFY(testkit::press(testkit::itemOf(rows.at(0))));
        QCOMPARE(category->property("currentIndex").toInt(), 0);
        QTRY_COMPARE(f.server.count(ScriptedServer::List), asked + 1);
    }

    // The form's fields carry the rules shown above them and say when they are not
    // acceptable; the confirmation takes focus, keeps it, and gives it back.
    void formAndConfirmation()
    {
        RegisterFixture f;
        QVERIFY(f.start());
        QVERIFY(testkit::press(testkit::shownNamed(f.app.window(), "ReportBtn")));
        QVERIFY(f.app.shown("AddRentTyrantCanvas"));
        QVERIFY(testkit::onlyReachable(f.app.window(), {"AddRentTyrantCanvas", "AdReminderLBL"}));

        const QStringList fields{"TyrantNameInput", "TyrantIDInput", "TyrantEventInput"};
        const QStringList captions{"TyrantNameLBL", "TyrantIDLBL", "TyrantEventLBL"};
        for (int i = 0; i < fields.size(); ++i) {
            QAccessibleInterface *field = testkit::accessibleOf(f.app.item(fields.at(i)));
            QCOMPARE(field->text(QAccessible::Name), f.app.text(captions.at(i)));
            QVERIFY(field->text(QAccessible::Name).contains("characters"));
            QVERIFY(field->text(QAccessible::Description).isEmpty());
        }

        // Tab and Shift+Tab leave the description instead of typing into it.
        QVERIFY(f.app.click("TyrantEventInput"));
        QTest::keyClick(f.app.window(), Qt::Key_Tab);
        QCOMPARE(f.app.window()->activeFocusItem(), f.app.item("TyrantYearDropdown"));
        QVERIFY(f.app.click("TyrantEventInput"));
        QTest::keyClick(f.app.window(), Qt::Key_Backtab);
        QCOMPARE(f.app.window()->activeFocusItem(), f.app.item("TyrantIDInput"));
        QVERIFY(!f.app.text("TyrantEventInput").contains('\t'));

        // Empty fields are marked for the reader as for the eye, with the rule and the length,
        // and focus goes to the first of them.
        QVERIFY(testkit::press(f.app.item("AddBtn")));
        QVERIFY(!f.app.shown("ConfirmPanel"));
        for (const QString &name : fields) {
            const QString said = testkit::accessibleOf(f.app.item(name))->text(QAccessible::Description);
            QVERIFY2(said.startsWith("Too short or too long") && said.endsWith("; it has 0."), qPrintable(said));
        }
        QCOMPARE(f.app.window()->activeFocusItem(), f.app.item("TyrantNameInput"));

        f.app.item("TyrantNameInput")->setProperty("text", QStringLiteral("Lucky Dragon"));
        f.app.item("TyrantIDInput")->setProperty("text", QStringLiteral("AB123456"));
        f.app.item("TyrantEventInput")->setProperty("text", QStringLiteral("Charged twice and refused a refund."));
        QQuickItem *add = f.app.item("AddBtn");
        add->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.app.window(), Qt::Key_Return);
        QVERIFY(f.app.shown("ConfirmPanel"));
        for (const QString &name : fields)
            QVERIFY(testkit::accessibleOf(f.app.item(name))->text(QAccessible::Description).isEmpty());

        // The question is spoken with the dialog, focus is inside it, and Tab stays there.
        QAccessibleInterface *dialog = shownWithRole(f.app.window(), QAccessible::Dialog).value(0);
        QVERIFY(dialog);
        QCOMPARE(dialog->text(QAccessible::Name), QString("Add this shop to the register?"));
        QCOMPARE(f.app.window()->activeFocusItem(), f.app.item("ConfirmBtn"));
        QList<QQuickItem *> tabbed;
        QVERIFY(testkit::onlyReachable(f.app.window(), {"ConfirmPanel", "AdReminderLBL"}, &tabbed));
        QCOMPARE(tabbed.size(), 2);

        // Confirmed: once the confirmation has gone, focus goes to the outcome, which is spoken.
        QVERIFY(testkit::press(f.app.item("ConfirmBtn")));
        QTRY_COMPARE(f.server.count(ScriptedServer::Insert), 1);
        QTRY_VERIFY(!f.app.shown("ConfirmPanel"));
        QTRY_COMPARE(f.app.window()->activeFocusItem(), f.app.item("ADDTyrantStatusLBL"));
        const QList<QAccessibleInterface *> alerts = shownWithRole(f.app.window(), QAccessible::AlertMessage);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first()->text(QAccessible::Name), f.app.text("ADDTyrantStatusLBL"));
        QVERIFY(!alerts.first()->text(QAccessible::Name).isEmpty());
    }
};

PARVELLAN_UI_TEST_MAIN(RegisterAccessibilityTest)
#include "tst_register_accessibility.moc"
