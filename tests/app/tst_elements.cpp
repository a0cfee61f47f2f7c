// The scroll value that paging and the reading panel rely on: 1 at the top, 0 at the bottom,
// below 0 while the content is pulled past its bottom, for tall and for short content; and
// the tinted icon, which must draw what Qt Quick's own tinted image draws.

#include "tests/support/AppHarness.h"

#include "platform/Elements.h"
#include "platform/TintedIcon.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Two of the checks are table-driven: Qt Test runs scrollValue() and iconVariantForThePixelRatio()
// once for each row of the _data() slot of the same name. Those that need QML build it from a
// string in an engine of their own, so no state passes from one row to the next.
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
        // Tall content has 500 - 100 = 400 px to travel, and the value is 1 - contentY / 400: 200
        // gives 0.5, 420 gives -0.05 and -40 gives 1.1.
        QTest::newRow("tall, middle") << 500.0 << 200.0 << 0.5;
        QTest::newRow("tall, bottom") << 500.0 << 400.0 << 0.0;
        QTest::newRow("tall, past the bottom") << 500.0 << 420.0 << -0.05;
        QTest::newRow("tall, past the top") << 500.0 << -40.0 << 1.1;
        QTest::newRow("short, at rest") << 60.0 << 0.0 << 1.0;
        // Short content has no travel to divide by, so the pull is measured against the 100 px
        // view: 10 px up reads 0 - 10 / 100 = -0.1, 10 px down 1 + 10 / 100 = 1.1. The value
        // therefore jumps from 1 at rest to below 0 as soon as the content is pulled up.
        QTest::newRow("short, pulled up") << 60.0 << 10.0 << -0.1;
        QTest::newRow("short, pulled down") << 60.0 << -10.0 << 1.1;
        QTest::newRow("empty, pulled up") << 0.0 << 5.0 << -0.05;
    }
    void scrollValue()
    {
        QFETCH(double, contentHeight);
        QFETCH(double, contentY);
        QFETCH(double, value);
        // Declared first so that it is destroyed last, after the component and the object created
        // from it.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport QtQuick.Controls\n"
            "Flickable { width: 100; height: 100; ScrollBar.vertical: ScrollBar { objectName: \"bar\" } }",
            QUrl());
        std::unique_ptr<QObject> flickable(component.create());
        QVERIFY2(flickable, qPrintable(component.errorString()));
        flickable->setProperty("contentHeight", contentHeight);
        // Flickable does not hold a contentY set from code to its bounds, so the overshoot rows
        // need no simulated drag.
        flickable->setProperty("contentY", contentY);
        QQuickItem *bar = platform::findElement(flickable.get(), "bar");
        QVERIFY(bar);
        QCOMPARE(platform::scrollValue(bar), value);

        // Setting the value back moves the content to where that value reads.
        if (contentHeight > 100 && value >= 0 && value <= 1) {
            // Going to the top first makes the second call do real work: the content already
            // stands at contentY, so setting the value alone would pass even if nothing moved.
            platform::setScrollValue(bar, 1.0);
            QCOMPARE(flickable->property("contentY").toDouble(), 0.0);
            platform::setScrollValue(bar, value);
            QCOMPARE(flickable->property("contentY").toDouble(), contentY);
        }
    }

    // The same arrows, in the same colour, drawn by Qt Quick's tinted image and by ours side
    // by side: every pixel alike.
    void tintedIconDrawsAsTheStyle()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport QtQuick.Controls.impl\nimport Parvellan\n"
            "Window { width: 80; height: 40; visible: true; color: \"#fbf6ee\"\n"
            "  ColorImage { objectName: \"theirs\"; x: 4; y: 4; color: \"#b3261e\"\n"
            "    source: \"qrc:/qt-project.org/imports/QtQuick/Controls/Basic/images/double-arrow.png\" }\n"
            "  TintedIcon { objectName: \"ours\"; x: 44; y: 4; color: \"#b3261e\"\n"
            "    source: \"qrc:/qt-project.org/imports/QtQuick/Controls/Basic/images/double-arrow.png\" } }",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *theirs = platform::findElement(window, "theirs");
        QQuickItem *ours = platform::findElement(window, "ours");
        QVERIFY(theirs && ours);
        QCOMPARE(ours->implicitWidth(), theirs->implicitWidth());
        QCOMPARE(ours->implicitHeight(), theirs->implicitHeight());
        // Two images that both failed to load would also agree in size, at 0.
        QVERIFY(ours->implicitWidth() > 0);
        const QImage drawn = window->grabWindow();
        const QRect area(0, 0, 40, 40);
        // Each icon sits 4 px into its own 40 px half, so equal drawing gives equal halves.
        const QImage left = drawn.copy(area), right = drawn.copy(area.translated(40, 0));
        QCOMPARE(right, left);
        // Drawn in the colour given, not in the file's own grey.
        int accent = 0;
        // Only exact matches count; edge pixels smoothed into the background do not. Two blank
        // halves would pass the comparison above but leave this at 0.
        for (int y = 0; y < left.height(); ++y)
            for (int x = 0; x < left.width(); ++x)
                accent += left.pixelColor(x, y) == QColor("#b3261e");
        QVERIFY(accent > 0);
    }

    // The variant chosen is the least dense one that reaches the ratio, or the densest when none
    // does: 1.25 takes @2x, 6 takes @4x.
    void iconVariantForThePixelRatio_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("fileRatio");
        // Kept without its extension, because the density suffix goes before ".png".
        const QString base = ":/qt-project.org/imports/QtQuick/Controls/Basic/images/double-arrow";
        QTest::newRow("1") << 1.0 << base + ".png" << 1.0;
        QTest::newRow("1.25: the next one up") << 1.25 << base + "@2x.png" << 2.0;
        QTest::newRow("2") << 2.0 << base + "@2x.png" << 2.0;
        QTest::newRow("2.5") << 2.5 << base + "@3x.png" << 3.0;
        QTest::newRow("6: the densest there is") << 6.0 << base + "@4x.png" << 4.0;
        QTest::newRow("below 1") << 0.5 << base + ".png" << 1.0;
    }
    void iconVariantForThePixelRatio()
    {
        QFETCH(double, ratio);
        QFETCH(QString, file);
        QFETCH(double, fileRatio);
        // Starts at 0, which no row expects, so the check below passes only if variantFor() writes
        // the ratio.
        qreal found = 0;
        const QString base = ":/qt-project.org/imports/QtQuick/Controls/Basic/images/double-arrow.png";
        QCOMPARE(platform::TintedIcon::variantFor(base, ratio, &found), file);
        QCOMPARE(found, fileRatio);
    }
};

PARVELLAN_UI_TEST_MAIN(ElementsTest)
#include "tst_elements.moc"
