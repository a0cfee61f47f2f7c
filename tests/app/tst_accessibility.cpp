// The home screen, its panels and the launch ad as a screen reader and a keyboard meet
// them: the real layout's accessible interface walked in process, its actions done as a
// reader does them, Tab and Return pressed as on a keyboard.

#include "tests/support/AccessibleTree.h"
#include "tests/support/AppHarness.h"
#include "tests/support/Configs.h"

#include "platform/DesktopAds.h"
#include "platform/Elements.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QTest>

namespace {

QQuickItem *shownNamed(testkit::App &app, const QString &name) { return testkit::shownNamed(app.window(), name); }

QString reachable(testkit::App &app)
{
    QStringList lines;
    for (QAccessibleInterface *element : testkit::operable(app.window()))
        lines << testkit::describe(element);
    return lines.join(QLatin1Char('\n'));
}

// Presses each named element through its accessible press action, as a reader does;
// false, having said why, when one is not offered.
[[nodiscard]] bool pressAll(testkit::App &app, const QStringList &names)
{
    for (const QString &name : names) {
        QQuickItem *item = shownNamed(app, name);
        if (!item) {
            qWarning("%s is not offered; offered:\n%s", qPrintable(name), qPrintable(reachable(app)));
            return false;
        }
        if (!testkit::press(item)) {
            qWarning("%s cannot be pressed", qPrintable(name));
            return false;
        }
        QCoreApplication::processEvents();
    }
    return true;
}

// The keyboard focus ring of a control is drawn around its background.
bool ringShown(QQuickItem *control)
{
    auto *background = control->property("background").value<QQuickItem *>();
    QQuickItem *ring = background ? platform::findElement(background, QStringLiteral("FocusRing")) : nullptr;
    return control->property("visualFocus").toBool() && ring && ring->isVisible();
}

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testkit::enableAccessibility(); }
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        testkit::clearSettings();
        testkit::writeConfigOverride(testkit::unreachableServiceConfig());
    }
    void cleanup()
    {
        testkit::writeConfigOverride({});
        platform::setAdBackend(nullptr);
    }

    void onlyTheTopmostIsReachable_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QStringList>("reachable");
        QTest::addColumn<QString>("focused");
        // The launch reminder stays in the overlay until the launch ad has had its chance.
        QTest::newRow("home") << QStringList{} << QStringList{"IndexCanvas", "AdReminderLBL"} << QString();
        QTest::newRow("signs") << QStringList{"ZodiacBtn"} << QStringList{"ZodiacPanel", "IndexHeader", "AdReminderLBL"}
                               << "ZodiacBackBtn";
        QTest::newRow("reading") << QStringList{"ZodiacBtn", "RatBtn"}
                                 << QStringList{"ContentPanel", "IndexHeader", "AdReminderLBL"} << "BackBtn";
        QTest::newRow("privacy") << QStringList{"PrivacyBtn"} << QStringList{"PrivacyPanel", "AdReminderLBL"}
                                 << "BackBtn";
        QTest::newRow("terms") << QStringList{"TermsBtn"} << QStringList{"TermsPanel", "AdReminderLBL"} << "BackBtn";
        QTest::newRow("list") << QStringList{"FindBtn"} << QStringList{"MainCanvas", "AdReminderLBL"} << "BackBtn";
        QTest::newRow("form") << QStringList{"ReportBtn"} << QStringList{"AddRentTyrantCanvas", "AdReminderLBL"}
                              << "BackBtn";
        QTest::newRow("form from the list")
            << QStringList{"FindBtn", "CreateBtn"} << QStringList{"AddRentTyrantCanvas", "AdReminderLBL"} << "BackBtn";
    }
    void onlyTheTopmostIsReachable()
    {
        QFETCH(QStringList, presses);
        QFETCH(QStringList, reachable);
        QFETCH(QString, focused);
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(pressAll(app, presses));
        QCoreApplication::processEvents();
        if (!focused.isEmpty()) {
            // Focus moved into what opened, so that a reader speaks it at once.
            QVERIFY(app.window()->activeFocusItem());
            QCOMPARE(app.window()->activeFocusItem(), shownNamed(app, focused));
        }
        QVERIFY(testkit::onlyReachable(app.window(), reachable));
    }

    void pressesDoWhatTapsDo_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("sign panel, back")
            << QStringList{"ZodiacBtn", "ZodiacBackBtn"} << QStringList{"IndexCanvas"} << QStringList{"ZodiacPanel"};
        QTest::newRow("reading, back") << QStringList{"ZodiacBtn", "PigBtn", "BackBtn"} << QStringList{"ZodiacPanel"}
                                       << QStringList{"ContentPanel"};
        QTest::newRow("privacy, back") << QStringList{"PrivacyBtn", "BackBtn"} << QStringList{"IndexCanvas"}
                                       << QStringList{"PrivacyPanel"};
        QTest::newRow("terms, back") << QStringList{"TermsBtn", "BackBtn"} << QStringList{"IndexCanvas"}
                                     << QStringList{"TermsPanel"};
        QTest::newRow("list, back") << QStringList{"FindBtn", "BackBtn"} << QStringList{"IndexCanvas"}
                                    << QStringList{"MainCanvas"};
        QTest::newRow("list, report, back")
            << QStringList{"FindBtn", "CreateBtn", "BackBtn"} << QStringList{"IndexCanvas"}
            << QStringList{"MainCanvas", "AddRentTyrantCanvas"};
    }
    void pressesDoWhatTapsDo()
    {
        QFETCH(QStringList, presses);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(pressAll(app, presses));
        for (const QString &name : shown)
            QVERIFY2(app.shown(name), qPrintable(name));
        for (const QString &name : hidden)
            QVERIFY2(!app.shown(name), qPrintable(name));
    }

    void linksAndLanguageByPress()
    {
        testkit::OpenedAddresses opened;
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(pressAll(app, {"CommentBtn", "SendEmail"}));
        QCOMPARE(opened.urls.size(), 2);
        QCOMPARE(opened.urls.at(1).scheme(), QString("mailto"));

        const QString caption = app.text("LanguageLBL");
        QVERIFY(testkit::press(shownNamed(app, "LanguageBtn")));
        QVERIFY(app.text("LanguageLBL") != caption);
        QCOMPARE(testkit::accessibleOf(shownNamed(app, "ZodiacBtn"))->text(QAccessible::Name),
                 QString("2021 生肖運勢"));
    }

    // A birth year is chosen without a finger: stepping the dropdown, or opening it and
    // pressing a row of its list.
    void birthYearWithoutAFinger()
    {
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *years = shownNamed(app, "YearDropdown");
        QVERIFY(years);
        QVERIFY(testkit::doAction(years, QAccessibleActionInterface::increaseAction()));
        QTRY_VERIFY(app.shown("ContentPanel"));
        const QString first = app.text("TitleLBL", app.item("ContentPanel"));
        QVERIFY(!first.isEmpty());
        QVERIFY(pressAll(app, {"BackBtn"}));
        QVERIFY(!app.shown("ContentPanel"));

        QVERIFY(testkit::press(years));
        QList<QAccessibleInterface *> rows;
        QTRY_VERIFY([&] {
            rows.clear();
            for (QAccessibleInterface *element : testkit::accessibleElements(app.window()))
                if (testkit::showing(element) && element->role() == QAccessible::ListItem)
                    rows << element;
            return rows.size() > 3;
        }());
        const QString year = rows.at(3)->text(QAccessible::Name);
        QVERIFY(testkit::press(testkit::itemOf(rows.at(3))));
        QTRY_VERIFY(app.shown("ContentPanel"));
        QCOMPARE(years->property("currentText").toString(), year);
        QVERIFY(app.text("TitleLBL", app.item("ContentPanel")) != first);
        QTRY_VERIFY(!years->property("popup").value<QObject *>()->property("visible").toBool());
    }

    // A reader, a switch or voice control edits the text fields through the accessible
    // interface; the edits reach the field as typing does, so the app's filters still apply
    // (the search drops ";", the form's fields are upper-cased and drop their tokens).
    void textFieldsEditByInterface_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QStringList list{"FindBtn"};
        const QStringList form{"ReportBtn"};
        QTest::newRow("search, insert") << list << "SearchField"
                                        << "shop"
                                        << "insert" << 4 << 4 << " a;b"
                                        << "shop ab";
        QTest::newRow("search, delete") << list << "SearchField"
                                        << "phone case"
                                        << "delete" << 5 << 10 << ""
                                        << "phone";
        QTest::newRow("search, replace") << list << "SearchField"
                                         << "phone case"
                                         << "replace" << 0 << 5 << "tele"
                                         << "tele case";
        QTest::newRow("search, past the end") << list << "SearchField"
                                              << "abc"
                                              << "insert" << 9 << 9 << "x"
                                              << "abc";
        QTest::newRow("name, insert") << form << "TyrantNameInput"
                                      << ""
                                      << "insert" << 0 << 0 << "ab;c"
                                      << "ABC";
        QTest::newRow("name, replace") << form << "TyrantNameInput"
                                       << "old shop"
                                       << "replace" << 0 << 3 << "new"
                                       << "NEW SHOP";
        QTest::newRow("identifier, delete") << form << "TyrantIDInput"
                                            << "a1-b2"
                                            << "delete" << 0 << 2 << ""
                                            << "B2";
        QTest::newRow("description, insert") << form << "TyrantEventInput"
                                             << "late"
                                             << "insert" << 0 << 0 << "very. "
                                             << "VERY LATE";
        QTest::newRow("description, replace") << form << "TyrantEventInput"
                                              << "one two"
                                              << "replace" << 4 << 7 << "three"
                                              << "ONE THREE";
    }
    void textFieldsEditByInterface()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, field);
        QFETCH(QString, start);
        QFETCH(QString, edit);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(pressAll(app, presses));
        QQuickItem *item = shownNamed(app, field);
        QVERIFY(item);
        QAccessibleInterface *element = testkit::accessibleOf(item);
        QCOMPARE(element->role(), QAccessible::EditableText);
        // The same element wherever a reader meets it: asked again, and among its parent's children.
        QCOMPARE(testkit::accessibleOf(item), element);
        QAccessibleInterface *parent = element->parent();
        QVERIFY(parent);
        QCOMPARE(parent->child(parent->indexOfChild(element)), element);
        QVERIFY(element->textInterface());
        QAccessibleEditableTextInterface *editing = element->editableTextInterface();
        QVERIFY(editing);

        editing->insertText(0, start);
        if (edit == "insert")
            editing->insertText(from, text);
        else if (edit == "delete")
            editing->deleteText(from, to);
        else
            editing->replaceText(from, to, text);
        QCOMPARE(item->property("text").toString(), expected);
        QCOMPARE(element->text(QAccessible::Value), expected);
        QCOMPARE(element->textInterface()->text(0, element->textInterface()->characterCount()), expected);

        // A field that cannot be typed into now cannot be edited this way either.
        item->setProperty("readOnly", true);
        QVERIFY(!element->editableTextInterface());
        item->setProperty("readOnly", false);
        QVERIFY(element->editableTextInterface());
    }

    // Tab shows where it is, Return does what a tap does, and focus comes back to the
    // button that opened a panel.
    void keyboardWorksTheButtons()
    {
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *zodiac = app.item("ZodiacBtn");
        for (int i = 0; i < 10 && app.window()->activeFocusItem() != zodiac; ++i)
            QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(app.window()->activeFocusItem(), zodiac);
        QVERIFY(ringShown(zodiac));
        QVERIFY(!ringShown(app.item("PrivacyBtn")));

        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.shown("ZodiacPanel"));
        QQuickItem *back = app.item("ZodiacBackBtn");
        QCOMPARE(app.window()->activeFocusItem(), back);
        QVERIFY(ringShown(back));
        QTest::keyClick(app.window(), Qt::Key_Enter);
        QVERIFY(!app.shown("ZodiacPanel"));
        QTRY_COMPARE(app.window()->activeFocusItem(), zodiac);
    }

    // Through the register and back home by keyboard, focus is always on something shown,
    // ringed, and back home it lands on the home screen.
    void keyboardRoundTripThroughTheRegister()
    {
        testkit::App app;
        QVERIFY(app.start());
        auto focused = [&] { return app.window()->activeFocusItem(); };
        app.item("FindBtn")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.shown("MainCanvas"));
        QCOMPARE(focused(), shownNamed(app, "BackBtn"));
        app.item("CreateBtn")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.shown("AddRentTyrantCanvas"));
        QCOMPARE(focused(), shownNamed(app, "BackBtn"));
        QVERIFY(ringShown(focused()));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.shown("IndexCanvas"));
        QTRY_VERIFY(focused() && focused()->isVisible() && testkit::within(focused(), app.item("IndexCanvas")));
        QVERIFY(ringShown(focused()));
    }

    // A reader walks the list screen, and Tab goes through it, top to bottom as drawn.
    void orderFollowsTheScreen()
    {
        testkit::App app;
        QVERIFY(app.start());
        QVERIFY(pressAll(app, {"FindBtn"}));
        // The list's first request is refused; its notice and retry take their place first.
        QTRY_VERIFY(app.shown("ListRetryBtn"));
        QStringList read;
        for (QAccessibleInterface *element : testkit::accessibleElements(app.window()))
            if (testkit::showing(element) && element->object() && !element->object()->objectName().isEmpty())
                read << element->object()->objectName();
        const QStringList expected{"BackBtn",     "TitleLBL",         "ContactMeBtn", "SearchField",  "RefreshBtn",
                                   "GroupToggle", "CategoryDropdown", "scrollView",   "ListRetryBtn", "CreateBtn"};
        QStringList inOrder;
        for (const QString &name : read)
            if (expected.contains(name))
                inOrder << name;
        QCOMPARE(inOrder, expected);

        QStringList tabbed;
        while (tabbed.size() < 9) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            tabbed << app.window()->activeFocusItem()->objectName();
        }
        QCOMPARE(tabbed,
                 QStringList({"ContactMeBtn", "SearchField", "RefreshBtn", "GroupToggle", "CategoryDropdown",
                              "scrollView", "ListRetryBtn", "CreateBtn", "BackBtn"}));
    }

    // On a short landscape screen the home screen and the form run past the bottom: whatever Tab
    // reaches is scrolled into sight.
    void tabbedControlsComeIntoSight_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::newRow("form") << QStringList{"ReportBtn"};
        QTest::newRow("home") << QStringList{};
    }
    void tabbedControlsComeIntoSight()
    {
        QFETCH(QStringList, presses);
        testkit::App app;
        QVERIFY(app.start());
        app.window()->resize(844, 390);
        QVERIFY(pressAll(app, presses));
        const QRectF window(QPointF(0, 0), app.window()->size());
        for (int i = 0; i < 16; ++i) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            QQuickItem *focused = app.window()->activeFocusItem();
            QVERIFY(focused);
            const QRectF at = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            QVERIFY2(window.contains(at), qPrintable(focused->objectName() + QStringLiteral(" is out of sight")));
        }
    }

    // The reading scrolls by keys once Tab has reached it.
    void readingScrollsByKeys()
    {
        testkit::App app;
        QVERIFY(app.start());
        // The smallest phone and the Chinese reading, which has headings: it runs past the screen.
        app.window()->resize(320, 480);
        QVERIFY(pressAll(app, {"LanguageBtn", "ZodiacBtn", "DragonBtn"}));
        QQuickItem *view = app.item("ContentScrollView");
        for (int i = 0; i < 10 && app.window()->activeFocusItem() != view; ++i)
            QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(app.window()->activeFocusItem(), view);
        const qreal top = view->property("contentY").toReal();
        QTRY_VERIFY(view->property("contentHeight").toReal() > view->height());
        QTest::keyClick(app.window(), Qt::Key_PageDown);
        QVERIFY(view->property("contentY").toReal() > top);
        QTest::keyClick(app.window(), Qt::Key_Home);
        QCOMPARE(view->property("contentY").toReal(), top);
    }

    // The launch ad covers everything: only it can be reached until it is closed, and
    // then the user is back where they were.
    void launchAdCoversEverything()
    {
        testkit::writeConfigOverride(testkit::withLaunchAd(testkit::unreachableServiceConfig()));
        platform::setAdBackend(std::make_shared<platform::DesktopAdBackend>());
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *zodiac = app.item("ZodiacBtn");
        for (int i = 0; i < 10 && app.window()->activeFocusItem() != zodiac; ++i)
            QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(app.window()->activeFocusItem(), zodiac);

        QTRY_VERIFY_WITH_TIMEOUT(platform::findElement(app.window(), "InterstitialAdView"), 15000);
        QQuickItem *ad = platform::findElement(app.window(), "InterstitialAdView");
        QTRY_VERIFY(!app.shown("AdReminderLBL"));
        QCOMPARE(app.window()->activeFocusItem(), app.item("InterstitialCloseBtn", ad));
        // Space on what had focus before must not reach the screen beneath.
        QVERIFY(!zodiac->hasActiveFocus());
        QVERIFY(testkit::onlyReachable(app.window(), {"InterstitialAdView"}));
        QVERIFY(!app.shown("ZodiacPanel"));

        QPointer<QQuickItem> gone(ad);
        QVERIFY(testkit::press(app.item("InterstitialCloseBtn", ad)));
        QTRY_VERIFY(!gone);
        QTRY_COMPARE(app.window()->activeFocusItem(), zodiac);
        QVERIFY(!app.shown("ZodiacPanel"));
    }

    // Closed when nothing had focus before it, the launch ad leaves focus on the home
    // screen's first control.
    void launchAdLeavesFocusOnHome()
    {
        testkit::writeConfigOverride(testkit::withLaunchAd(testkit::unreachableServiceConfig()));
        platform::setAdBackend(std::make_shared<platform::DesktopAdBackend>());
        testkit::App app;
        QVERIFY(app.start());
        QTRY_VERIFY_WITH_TIMEOUT(platform::findElement(app.window(), "InterstitialAdView"), 15000);
        QQuickItem *ad = platform::findElement(app.window(), "InterstitialAdView");
        QPointer<QQuickItem> gone(ad);
        QVERIFY(testkit::press(app.item("InterstitialCloseBtn", ad)));
        QTRY_VERIFY(!gone);
        QTRY_COMPARE(app.window()->activeFocusItem(), app.item("ZodiacBtn"));
    }
};

PARVELLAN_UI_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
