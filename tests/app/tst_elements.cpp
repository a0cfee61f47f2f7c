// The scroll value that paging and the reading panel rely on: 1 at the top, 0 at the bottom,
// below 0 while the content is pulled past its bottom, for tall and for short content.

#include "tests/support/AppHarness.h"

#include "platform/Elements.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

class ElementsTest : public QObject
{
    Q_OBJECT

private slots:
    void scrollValue_data()
    {
        QTest::addColumn<double>("contentHeight");
        QTest::addColumn<double>("contentY");
        QTest::addColumn<double>("value");
        // A 100 px view.
        QTest::newRow("tall, top") << 500.0 << 0.0 << 1.0;
        QTest::newRow("tall, middle") << 500.0 << 200.0 << 0.5;
        QTest::newRow("tall, bottom") << 500.0 << 400.0 << 0.0;
        QTest::newRow("tall, past the bottom") << 500.0 << 420.0 << -0.05;
        QTest::newRow("tall, past the top") << 500.0 << -40.0 << 1.1;
        QTest::newRow("short, at rest") << 60.0 << 0.0 << 1.0;
        QTest::newRow("short, pulled up") << 60.0 << 10.0 << -0.1;
        QTest::newRow("short, pulled down") << 60.0 << -10.0 << 1.1;
        QTest::newRow("empty, pulled up") << 0.0 << 5.0 << -0.05;
    }
    void scrollValue()
    {
        QFETCH(double, contentHeight);
        QFETCH(double, contentY);
        QFETCH(double, value);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport QtQuick.Controls\n"
            "Flickable { width: 100; height: 100; ScrollBar.vertical: ScrollBar { objectName: \"bar\" } }",
            QUrl());
        std::unique_ptr<QObject> flickable(component.create());
        QVERIFY2(flickable, qPrintable(component.errorString()));
        flickable->setProperty("contentHeight", contentHeight);
        flickable->setProperty("contentY", contentY);
        QQuickItem *bar = platform::findElement(flickable.get(), "bar");
        QVERIFY(bar);
        QCOMPARE(platform::scrollValue(bar), value);

        // Setting the value back moves the content to where that value reads.
        if (contentHeight > 100 && value >= 0 && value <= 1) {
            platform::setScrollValue(bar, 1.0);
            QCOMPARE(flickable->property("contentY").toDouble(), 0.0);
            platform::setScrollValue(bar, value);
            QCOMPARE(flickable->property("contentY").toDouble(), contentY);
        }
    }
};

PARVELLAN_UI_TEST_MAIN(ElementsTest)
#include "tst_elements.moc"
