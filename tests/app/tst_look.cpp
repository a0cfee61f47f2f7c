// How the screens look on phones and tablets, upright and on their side, at the platform's
// font size and 1.5 times it: one style on every platform, no text cut, spilling or
// overlapping another, nothing off the screen, and content no wider than its maximum on wide
// screens. Each screen is drawn and saved as it is checked; with PARVELLAN_DOCS_SCREENSHOTS
// set to a folder (scripts/screenshots.sh sets docs/) the ones at the platform's font size go
// there.

#include "tests/support/AppHarness.h"
#include "tests/register/ScriptedServer.h"

#include "register/MainCanvasScript.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickStyle>
#include <QtQuickTest/quicktest.h>
#include <QQuickWindow>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextOption>
#include <QTextBoundaryFinder>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The test's platform font: what a phone gives its body text.
constexpr double kPlatformPointSize = 12;

QByteArray entries()
{
    struct Shop
    {
        const char *name, *id, *year, *event;
    };
    static const Shop kShops[] = {
        {"好味茶餐廳", "24681357", "2021", "結帳時多收了一杯飲料的錢，店員不肯更正，態度很差。"},
        {"Bright Phone Repair", "0912345678", "2020",
         "Kept my phone for three weeks, then returned it with a new scratch and charged twice the quote."},
        {"星光服飾", "https://shop.example.tw/star", "2019",
         "網路上下單後一直沒有出貨，客服電話打不通，訊息也不回，退款申請被拒絕。"},
        {"Harbour Seafood", "02-2345-6789", "2021", "Prices on the menu were not the prices on the bill."},
        {"老街烘焙", "53079217", "2018", "標示無添加，實際成分表卻有防腐劑。"},
    };
    QByteArray body;
    int no = 1;
    for (const Shop &shop : kShops)
        body += "TyrantNo:" + QByteArray::number(no++) + "||TyrantName:" + shop.name + "||TyrantID:" + shop.id
            + "||TyrantYear:" + shop.year + "||TyrantEvent:" + shop.event
            + "||EstablishedDate:2021-01-02T03:04:05.000Z||EstablishedIP:127.0.*.*||Status:0;;;";
    return body;
}

// Where a text's glyphs are drawn, in scene coordinates, cut to what its clipping ancestors
// and the window let be seen.
QRectF paintedRect(const QQuickItem *text)
{
    const qreal left = text->property("leftPadding").toReal();
    const qreal right = text->property("rightPadding").toReal();
    const qreal top = text->property("topPadding").toReal();
    const qreal bottom = text->property("bottomPadding").toReal();
    const qreal w = text->property("contentWidth").toReal();
    const qreal h = text->property("contentHeight").toReal();
    const qreal roomW = text->width() - left - right;
    const qreal roomH = text->height() - top - bottom;
    const int hAlign = text->property("effectiveHorizontalAlignment").toInt();
    const int vAlign = text->property("verticalAlignment").toInt();
    const qreal x = left + (hAlign & Qt::AlignHCenter ? (roomW - w) / 2 : hAlign & Qt::AlignRight ? roomW - w : 0);
    const qreal y = top + (vAlign & Qt::AlignVCenter ? (roomH - h) / 2 : vAlign & Qt::AlignBottom ? roomH - h : 0);
    return text->mapRectToScene(QRectF(x, y, w, h));
}

QRectF seen(const QQuickItem *item, QRectF rect)
{
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            rect &= up->mapRectToScene(up->boundingRect());
    return rect & QRectF(QPointF(0, 0), item->window()->size());
}

// Whether the item is in a view that scrolls it into sight.
bool scrolls(const QQuickItem *item)
{
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            return up->property("contentHeight").toReal() > up->height();
    return false;
}

QString describe(const QQuickItem *text)
{
    QString s = text->property("text").toString().simplified();
    if (s.size() > 30)
        s = s.left(30) + QStringLiteral("…");
    return QStringLiteral("\"%1\"").arg(s);
}

void collect(QQuickItem *item, QList<QQuickItem *> &texts, QList<QQuickItem *> &controls)
{
    if (!item->isVisible() || item->opacity() == 0)
        return;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
        texts << item;
    if (item->inherits("QQuickControl") && !item->inherits("QQuickScrollBar"))
        controls << item;
    for (QQuickItem *child : item->childItems())
        collect(child, texts, controls);
}

const QQuickItem *enclosingControl(const QQuickItem *item)
{
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickAbstractButton"))
            return up;
    return nullptr;
}

// Everything wrong with how the screen under root is laid out, one line per fault.
QStringList layoutFaults(QQuickItem *root, qreal maxContentWidth)
{
    QList<QQuickItem *> texts, controls;
    collect(root, texts, controls);
    QStringList faults;
    QList<std::pair<QQuickItem *, QRectF>> drawn;
    const QRectF screen(QPointF(0, 0), root->window()->size());
    for (QQuickItem *text : texts) {
        const QRectF painted = paintedRect(text);
        if (painted.isEmpty())
            continue; // scaled to nothing, as the next-page notice at rest
        if (text->property("truncated").toBool())
            faults << describe(text) + QStringLiteral(" is cut short");
        if (text->property("contentWidth").toReal() > text->width() + 1
            || text->property("contentHeight").toReal() > text->height() + 1)
            faults << describe(text) + QStringLiteral(" spills out of its own box");
        const QRectF visible = seen(text, painted);
        if (visible.isEmpty())
            continue; // scrolled out of sight
        if (!screen.contains(painted.adjusted(1, 0, -1, 0)) && seen(text, screen) == screen && !scrolls(text))
            faults << describe(text) + QStringLiteral(" runs off the screen");
        if (const QQuickItem *control = enclosingControl(text)) {
            const QRectF box = control->mapRectToScene(control->boundingRect()).adjusted(-1, -1, 1, 1);
            if (!box.contains(painted))
                faults << describe(text) + QStringLiteral(" spills out of its button");
        }
        if (painted.width() > maxContentWidth + 1)
            faults << describe(text)
                    + QStringLiteral(" is %1 px wide, more than the maximum %2")
                          .arg(painted.width())
                          .arg(maxContentWidth);
        for (const auto &[other, otherRect] : drawn) {
            const QRectF both = visible & otherRect;
            if (both.width() > 1 && both.height() > 1)
                faults << describe(text) + QStringLiteral(" overlaps ") + describe(other);
        }
        drawn.append({text, visible});
    }
    // No control may lie over another where both are in sight (one over the other's edge
    // takes its taps), a control inside another (a field's own buttons) aside.
    QList<std::pair<QQuickItem *, QRectF>> placed;
    for (QQuickItem *control : controls) {
        const QRectF visible = seen(control, control->mapRectToScene(control->boundingRect()));
        if (visible.isEmpty())
            continue;
        for (const auto &[other, otherRect] : placed) {
            const QRectF both = visible & otherRect;
            if (both.width() > 1 && both.height() > 1 && !other->isAncestorOf(control) && !control->isAncestorOf(other))
                faults << control->objectName() + QStringLiteral(" lies over ") + other->objectName();
        }
        placed.append({control, visible});
    }
    // Every control a finger can use is at least 48 by 48 pixels.
    for (QQuickItem *control : controls)
        if (control->isEnabled() && (control->width() < 47.5 || control->height() < 47.5))
            faults << control->objectName()
                    + QStringLiteral(" is only %1x%2 px").arg(control->width()).arg(control->height());
    for (QQuickItem *control : controls) {
        if (control->width() > maxContentWidth + 1)
            faults << control->objectName()
                    + QStringLiteral(" is %1 px wide, more than the maximum %2")
                          .arg(control->width())
                          .arg(maxContentWidth);
    }
    return faults;
}

// Words a wrapped text breaks across two lines, one line each. A wrapped text begins a line
// where its language lets one begin (after a space, between two Chinese characters) and
// breaks inside a word only where that word is wider than a whole line.
QStringList brokenWords(QQuickItem *root)
{
    QList<QQuickItem *> texts, controls;
    collect(root, texts, controls);
    QStringList faults;
    for (QQuickItem *text : texts) {
        const int wrap = text->property("wrapMode").toInt();
        if (wrap != QTextOption::WordWrap && wrap != QTextOption::WrapAtWordBoundaryOrAnywhere)
            continue;
        const QString shown = text->property("text").toString();
        if (text->property("textFormat").toInt() != Qt::PlainText && Qt::mightBeRichText(shown))
            continue;
        const QFontMetricsF metrics(text->property("font").value<QFont>());
        const qreal line
            = text->width() - text->property("leftPadding").toReal() - text->property("rightPadding").toReal();
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
        for (int from = 0, to = breaks.toNextBoundary(); to > 0; from = to, to = breaks.toNextBoundary()) {
            // Spaces at the end of a line take no room.
            const QString word = shown.mid(from, to - from).trimmed();
            const qreal width = metrics.horizontalAdvance(word);
            if (width > line + 0.5)
                faults << describe(text)
                        + QStringLiteral(" breaks \"%1\" (%2 px) across lines %3 px wide")
                              .arg(word)
                              .arg(width)
                              .arg(line);
        }
    }
    return faults;
}

double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text's contrast as drawn: its commonest colour is the ground, and its ink is what its
// strokes show: the median of the pixels that stand out from the ground by at least half as
// much as the strongest one (thin strokes are smoothed into the ground, so a text reads
// fainter than its colour).
double drawnContrast(const QImage &image, const QRectF &rect)
{
    const QRect area = rect.toAlignedRect() & image.rect();
    if (area.isEmpty())
        return 21;
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), ground = it.key();
    double strongest = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, contrast(it.key(), ground));
    QList<double> ink;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = contrast(it.key(), ground);
        if (c >= 1 + (strongest - 1) / 2)
            ink.append(QList<double>(it.value(), c));
    }
    if (ink.isEmpty())
        return 21;
    std::sort(ink.begin(), ink.end());
    return ink.at(ink.size() / 2);
}

// Texts shown under 4.5:1 as drawn, one line each; a disabled control's text is exempt.
QStringList faintTexts(QQuickItem *root, const QImage &image)
{
    QList<QQuickItem *> texts, controls;
    collect(root, texts, controls);
    QStringList faults;
    for (QQuickItem *text : texts) {
        bool disabled = false;
        for (const QQuickItem *up = text; up; up = up->parentItem())
            disabled = disabled || !up->isEnabled() || up->opacity() < 1;
        const QRectF painted = paintedRect(text);
        const QRectF visible = seen(text, painted);
        // Part of a text under a view's edge may show only the ground.
        if (disabled || visible != painted || visible.width() < 4 || visible.height() < 4)
            continue;
        const double ratio = drawnContrast(image, visible);
        if (ratio < 4.5)
            faults << describe(text) + QStringLiteral(" reads at %1:1").arg(ratio, 0, 'f', 2);
    }
    return faults;
}

// How many entries are wholly in sight in the list, with nothing drawn over them.
int wholeRowsInSight(QQuickItem *canvas)
{
    QQuickItem *content = nullptr;
    for (QQuickItem *item : canvas->findChildren<QQuickItem *>(QStringLiteral("scrollContent")))
        content = item;
    if (!content)
        return 0;
    QList<QRectF> over;
    for (const char *name : {"TitleLBL", "SearchField", "RefreshBtn", "GroupToggle", "CategoryDropdown", "CreateBtn"})
        for (QQuickItem *item : canvas->findChildren<QQuickItem *>(QLatin1String(name)))
            if (item->isVisible())
                over << item->mapRectToScene(item->boundingRect());
    int whole = 0;
    for (QQuickItem *row : content->childItems()) {
        if (!row->isVisible())
            continue;
        const QRectF rect = row->mapRectToScene(row->boundingRect());
        if (seen(row, rect) != rect)
            continue;
        if (std::none_of(over.begin(), over.end(), [&](const QRectF &o) { return o.intersects(rect); }))
            ++whole;
    }
    return whole;
}

// Queued work runs, then every layout pass it scheduled, so that positions and sizes are final.
[[nodiscard]] bool settle(testkit::App &app)
{
    QCoreApplication::processEvents();
    if (QQuickTest::qWaitForPolish(app.window()))
        return true;
    qWarning("the layout did not settle");
    return false;
}

// Scrolls the element's screen until the element is in sight, as a user would before tapping it.
QQuickItem *revealed(testkit::App &app, const char *name)
{
    if (!settle(app))
        return nullptr;
    QQuickItem *item = app.item(QLatin1String(name));
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        QQuickItem *content = up->property("contentItem").value<QQuickItem *>();
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal most = qMax(0.0, up->property("contentHeight").toReal() - up->height());
        up->setProperty("contentY", qBound(0.0, top + item->height() / 2 - up->height() / 2, most));
        break;
    }
    return item;
}

} // namespace

class LookTest : public QObject
{
    Q_OBJECT

    struct Screen
    {
        const char *name;
        const char *root;
        std::function<void(testkit::App &)> open;
    };

    static QList<Screen> screens()
    {
        return {
            {"home", "IndexCanvas", [](testkit::App &) {}},
            {"signs", "ZodiacPanel", [](testkit::App &app) { QVERIFY(app.click(revealed(app, "ZodiacBtn"))); }},
            {"reading", "ContentPanel",
             [](testkit::App &app) {
                 QVERIFY(app.click(revealed(app, "ZodiacBtn")));
                 QVERIFY(app.click(revealed(app, "DragonBtn")));
             }},
            {"list", "MainCanvas",
             [](testkit::App &app) {
                 QVERIFY(app.click(revealed(app, "FindBtn")));
                 auto *script = app.item("MainCanvas")->findChild<registry::MainCanvasScript *>();
                 QVERIFY(script);
                 QSignalSpy answered(script, &registry::MainCanvasScript::listAnswered);
                 QTRY_COMPARE(answered.count(), 1);
             }},
            {"form", "AddRentTyrantCanvas", [](testkit::App &app) { QVERIFY(app.click(revealed(app, "ReportBtn"))); }},
        };
    }

    static void setFontScale(double scale)
    {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(kPlatformPointSize * scale);
        QGuiApplication::setFont(font);
    }

private slots:
    void init() { setFontScale(1); }
    void cleanup()
    {
        setFontScale(1);
        testkit::writeConfigOverride({});
    }

    void oneStyleOnEveryPlatform()
    {
        testkit::App app;
        QVERIFY(app.start());
        QCOMPARE(QQuickStyle::name(), QString("Basic"));
        // The style's controls wear the theme: the switch's track is the accent red.
        QCOMPARE(app.item("GroupToggle")->property("palette").value<QObject *>()->property("dark").value<QColor>(),
                 QColor("#b3261e"));
    }

    // A larger system font enlarges the text, and the buttons holding it, while the app runs.
    void textFollowsThePlatformFont()
    {
        testkit::App app;
        QVERIFY(app.start());
        QQuickItem *caption = app.item("FindBtnLBL");
        QQuickItem *button = app.item("FindBtn");
        const qreal captionHeight = caption->implicitHeight();
        const qreal buttonHeight = button->height();
        setFontScale(2);
        QTRY_VERIFY(caption->implicitHeight() > 1.8 * captionHeight);
        QTRY_VERIFY(button->height() > buttonHeight);
    }

    // In an open drop-down list the row the keyboard is on and the row chosen both read well,
    // and the keyboard's row stands out from the rest.
    void dropDownRowsReadWell()
    {
        testkit::App app;
        QVERIFY(app.start());
        app.item("AdReminderLBL")->setVisible(false);
        QVERIFY(app.click(revealed(app, "ReportBtn")));
        QQuickItem *box = revealed(app, "TyrantYearDropdown");
        QVERIFY(app.click(box));
        QObject *popup = box->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        QTest::keyClick(app.window(), Qt::Key_Down);
        QTRY_COMPARE(box->property("highlightedIndex").toInt(), 1);
        QVERIFY(settle(app));
        const QImage image = app.window()->grabWindow();
        app.screenshot(QStringLiteral("look-dropdown"));
        QQuickItem *highlighted = nullptr, *chosen = nullptr, *plain = nullptr;
        QQuickItem *list = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(list);
        QQuickItem *rows = list->property("contentItem").value<QQuickItem *>();
        QVERIFY(rows);
        for (QQuickItem *row : rows->childItems()) {
            if (!row->inherits("QQuickItemDelegate"))
                continue;
            const int index = row->property("index").toInt();
            (index == 1 ? highlighted : index == 0 ? chosen : index == 2 ? plain : row) = row;
        }
        QVERIFY(highlighted && chosen && plain);
        for (QQuickItem *row : {highlighted, chosen}) {
            QQuickItem *caption = row->property("contentItem").value<QQuickItem *>();
            const double ratio = drawnContrast(image, paintedRect(caption));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 reads at %2:1").arg(describe(caption)).arg(ratio)));
        }
        auto ground
            = [&](QQuickItem *row) { return image.pixel(row->mapToScene(QPointF(row->width() - 3, 3)).toPoint()); };
        QVERIFY(contrast(ground(highlighted), ground(plain)) >= 3);
    }

    void screensHoldTogether_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("fontScale");
        QTest::addColumn<bool>("chinese");
        // 260x563 is a 390x844 phone set to show everything 1.5 times larger (its text too).
        const QList<QSize> sizes{{260, 563}, {320, 480}, {480, 320}, {390, 844}, {844, 390}, {1280, 800}, {800, 1280}};
        for (const QSize &size : sizes)
            for (double scale : {1.0, 1.5, 2.0})
                for (bool chinese : {true, false})
                    QTest::addRow("%dx%d font x%.1f %s", size.width(), size.height(), scale, chinese ? "zh" : "en")
                        << size << scale << chinese;
    }
    void screensHoldTogether()
    {
        QFETCH(QSize, size);
        QFETCH(double, fontScale);
        QFETCH(bool, chinese);
        QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::Taiwan)
                                    : QLocale(QLocale::English, QLocale::UnitedKingdom));
        setFontScale(fontScale);
        ScriptedServer server;
        server.script(ScriptedServer::List, ScriptedServer::ok(entries()));
        testkit::writeConfigOverride(
            QStringLiteral(R"({"serviceBaseAddress": "%1", "accessCode": "k7Qm2Xv9Rb"})").arg(server.base()).toUtf8());

        const QString folder = qEnvironmentVariable("PARVELLAN_DOCS_SCREENSHOTS");
        // The phone upright in Chinese; on its side and the tablet in English.
        const bool forDocs = !folder.isEmpty() && fontScale == 1.0
            && QList<QSize>{{320, 480}, {844, 390}, {1280, 800}}.contains(size) && chinese == (size == QSize(320, 480));
        for (const Screen &screen : screens()) {
            testkit::App app;
            QVERIFY(app.start());
            app.window()->resize(size);
            QTRY_COMPARE(app.window()->size(), size);
            // The launch's ad reminder is drawn over every screen for its first seconds.
            app.item("AdReminderLBL")->setVisible(false);
            QVERIFY(settle(app));
            screen.open(app);
            if (QTest::currentTestFailed())
                return;
            QQuickItem *root = app.item(screen.root);
            QVERIFY(root && root->isVisible());
            QVERIFY(settle(app));
            const QImage image = app.window()->grabWindow();
            const QString name = QStringLiteral("%1-%2x%3").arg(screen.name).arg(size.width()).arg(size.height());
            if (forDocs)
                QVERIFY(QDir().mkpath(folder)
                        && image.save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
            else
                app.screenshot(QStringLiteral("look-%1-x%2-%3").arg(name).arg(fontScale).arg(chinese ? "zh" : "en"));

            QQmlExpression expression(qmlContext(root), root, QStringLiteral("Theme.maxContentWidth"));
            const qreal maxContentWidth = expression.evaluate().toReal();
            QVERIFY(maxContentWidth > 300);
            const QStringList faults = layoutFaults(root, maxContentWidth);
            QVERIFY2(faults.isEmpty(),
                     qPrintable(QStringLiteral("%1: ").arg(screen.name) + faults.join(QStringLiteral("; "))));
            const QStringList broken = brokenWords(root);
            QVERIFY2(broken.isEmpty(),
                     qPrintable(QStringLiteral("%1: ").arg(screen.name) + broken.join(QStringLiteral("; "))));
            const QStringList faint = faintTexts(root, image);
            QVERIFY2(faint.isEmpty(),
                     qPrintable(QStringLiteral("%1: ").arg(screen.name) + faint.join(QStringLiteral("; "))));

            if (QLatin1String(screen.name) == QLatin1String("list")) {
                // The entries keep the screen: two whole ones as the list opens on a phone on its
                // side, and on every screen at least one once the list has gone up to its first.
                QQuickItem *view = app.item("scrollView");
                if (size == QSize(844, 390) && fontScale == 1.0)
                    QVERIFY2(wholeRowsInSight(root) >= 2, "fewer than two whole entries in sight as the list opens");
                QQuickItem *first = app.item("scrollContent")->childItems().value(0);
                QVERIFY(first);
                const qreal firstTop
                    = first->mapToItem(view->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
                const qreal most = qMax(0.0, view->property("contentHeight").toReal() - view->height());
                view->setProperty("contentY", qMin(firstTop, most));
                QVERIFY(settle(app));
                QVERIFY2(wholeRowsInSight(root) >= 1, "no whole entry can be brought into sight");
                const QStringList scrolledFaults = layoutFaults(root, maxContentWidth);
                QVERIFY2(scrolledFaults.isEmpty(),
                         qPrintable(QStringLiteral("list, gone up: ") + scrolledFaults.join(QStringLiteral("; "))));
            }
        }
    }
};

PARVELLAN_UI_TEST_MAIN(LookTest)
#include "tst_look.moc"
