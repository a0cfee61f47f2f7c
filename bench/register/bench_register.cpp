// Figures of the register client: parsing a list body, the input filters, building a page of
// rows in the real layout offscreen, the memory a full list of 1000 rows takes, and the
// largest answers the client accepts.
// Prints figures, each beside its goal and whether it is met; asserts nothing.

#include "tests/support/MainCanvasProbe.h"

#include "platform/Elements.h"
#include "register/Filters.h"
#include "register/MainCanvasScript.h"
#include "register/Protocol.h"
#include "register/TyrantItem.h"
#include "shell/Application.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString entries(int from, int count)
{
    QString body;
    for (int no = from; no < from + count; ++no)
        body
            += QStringLiteral(
                   "TyrantNo:%1||TyrantName:黑店 Shop %1||TyrantID:HK%2||TyrantYear:2020"
                   "||TyrantEvent:收了訂金之後不見人，電話也不接。Took the deposit and vanished; never answered the phone "
                   "again, and the shop front was empty a week later.||EstablishedDate:2021-01-02T03:04:05.000Z"
                   "||EstablishedIP:203.0.*.*||Status:0;;;")
                   .arg(no)
                   .arg(10000000 + no);
    return body;
}

struct Figures
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    double worst() { return *std::max_element(ms.begin(), ms.end()); }
};

// "met" or "MISSED", as a figure stands to its goal (smaller is better).
const char *verdict(double figure, double goal) { return figure < goal ? "met" : "MISSED"; }

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

long kilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

void benchParse()
{
    const QString body = entries(1, 1000);
    Figures f;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer t;
        t.start();
        const registry::ParsedList list = registry::parseList(body);
        f.add(msSince(t));
        if (list.tyrantItem.size() != 1001)
            std::printf("unexpected parse size %zu\n", list.tyrantItem.size());
    }
    const double median = f.median();
    std::printf("parse of a 1000-entry body (%lld units): median %.3f ms, worst %.3f ms (goal: median < 1 ms, %s)\n",
                static_cast<long long>(body.size()), median, f.worst(), verdict(median, 1));
}

void benchFilters()
{
    // 200 units with some of every kind of token in them, and Chinese.
    QString text;
    const QString piece = QStringLiteral("Door-to-door (sales), 50% off! <a href='x'>黑店</a> {a:b} [c]; ~d. ");
    while (text.size() < 200)
        text += piece;
    text.truncate(200);
    const struct
    {
        registry::Filter filter;
        const char *name;
    } filters[] = {
        {registry::Filter::SearchTyping, "search typing"},
        {registry::Filter::SearchRequest, "search request"},
        {registry::Filter::ShopIdTyping, "shop identifier typing"},
        {registry::Filter::ShopNameTyping, "shop name typing"},
        {registry::Filter::DescriptionTyping, "description typing"},
    };
    for (const auto &f : filters) {
        const int runs = 20000;
        QElapsedTimer t;
        t.start();
        qsizetype sink = 0;
        for (int i = 0; i < runs; ++i)
            sink += registry::runFilter(f.filter, text).size();
        std::printf("filter %-24s on 200 units: %.2f us a run (%lld units left)\n", f.name, msSince(t) * 1000.0 / runs,
                    static_cast<long long>(sink / runs));
    }
}

// The layout started and its list screen shown in place of the home screen, as the app's
// Find button leaves it; nullptr, having said so, when it cannot start or has no list.
registry::MainCanvasScript *showList(shell::Application &app)
{
    if (!app.start()) {
        std::printf("the layout could not be started\n");
        return nullptr;
    }
    QQuickWindow *window = app.window();
    app.completeLayout();
    QQuickItem *canvas = platform::findElement(window, QStringLiteral("MainCanvas"));
    auto *list = canvas ? canvas->findChild<registry::MainCanvasScript *>() : nullptr;
    if (!list) {
        std::printf("the layout has no list screen\n");
        return nullptr;
    }
    platform::hide(platform::findElement(window, QStringLiteral("IndexCanvas")));
    platform::show(canvas);
    QCoreApplication::processEvents();
    return list;
}

void benchRows()
{
    const long baseline = kilobytes("VmRSS:");
    shell::Application app;
    registry::MainCanvasScript *list = showList(app);
    if (!list)
        return;
    const long started = kilobytes("VmRSS:");

    Figures pages;
    double firstPage = 0, lastPages = 0;
    int lastCount = 0;
    int no = 1;
    testkit::MainCanvasProbe probe(list);
    for (int page = 1; probe.totalRow() < registry::MainCanvasScript::RowSlots; ++page) {
        const QString body = entries(no, 20);
        no += 20;
        QElapsedTimer t;
        t.start();
        if (page == 1)
            probe.applyFirstPage(body);
        else
            probe.applyNextPage(body);
        const double ms = msSince(t);
        pages.add(ms);
        if (page == 1)
            firstPage = ms;
        if (probe.totalRow() > 800) {
            lastPages += ms;
            ++lastCount;
        }
        // A frame between pages, as between two answers.
        QCoreApplication::processEvents();
    }
    // Draw the full list once.
    QElapsedTimer frame;
    frame.start();
    const QImage drawn = app.window()->grabWindow();
    const double frameMs = msSince(frame);

    int rows = 0;
    for (int slot = 0; slot < registry::MainCanvasScript::RowSlots; ++slot)
        rows += probe.rowAt(slot) ? 1 : 0;
    const double median = pages.median();
    std::printf("append a 20-row page (created and laid out): first %.2f ms, median %.2f ms, worst %.2f ms, "
                "beyond 800 rows %.2f ms on average (goal: median < 8 ms, %s)\n",
                firstPage, median, pages.worst(), lastCount ? lastPages / lastCount : 0.0, verdict(median, 8));
    std::printf("drawing the window with %d rows: %.1f ms (%dx%d)\n", rows, frameMs, drawn.width(), drawn.height());
    const double full = kilobytes("VmRSS:") / 1024.0;
    std::printf("memory: %.1f MB before the layout, %.1f MB with the layout, %.1f MB with %d rows (%.1f kB a row), "
                "peak %.1f MB (goal: with the rows < 80 MB, %s)\n",
                baseline / 1024.0, started / 1024.0, full, rows, rows ? (full * 1024.0 - started) / rows : 0.0,
                kilobytes("VmHWM:") / 1024.0, verdict(full, 80));

    // Through the whole list and back, a third of the view a frame (a quick flick): rows
    // coming near the view draw their texts, rows left behind drop them.
    QQuickItem *view = platform::findElement(app.window(), QStringLiteral("scrollView"));
    if (!view)
        return;
    Figures still, moving, moves;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        app.window()->grabWindow();
        still.add(msSince(t));
    }
    const qreal bottom = std::max<qreal>(0, view->property("contentHeight").toReal() - view->height());
    const qreal step = view->height() / 3;
    for (const bool down : {true, false}) {
        for (qreal y = down ? 0 : bottom; down ? y <= bottom : y >= 0; y += down ? step : -step) {
            QElapsedTimer t;
            t.start();
            view->setProperty("contentY", y);
            moves.add(msSince(t));
            app.window()->grabWindow();
            moving.add(msSince(t));
        }
    }
    std::printf("a frame of the list at rest: median %.2f ms; moved by a third of the view: median %.2f ms, "
                "worst %.2f ms over %zu frames to the bottom and back\n",
                still.median(), moving.median(), moving.worst(), moving.ms.size());
    std::printf("of which moving the list and drawing the texts of rows come near: median %.2f ms, worst %.2f ms\n",
                moves.median(), moves.worst());
    const double scrolled = kilobytes("VmRSS:") / 1024.0;
    std::printf("memory after scrolling through the list and back: %.1f MB (goal: < 80 MB, %s)\n", scrolled,
                verdict(scrolled, 80));
}

// The worst the answer limit lets through, applied as a first page in the real layout: a
// page of the most entries at every field's longest, and one entry whose name alone fills the
// whole answer as a single unbroken word.
void benchLimits()
{
    shell::Application app;
    registry::MainCanvasScript *list = showList(app);
    if (!list)
        return;
    testkit::MainCanvasProbe probe(list);

    const auto entry = [](const QString &name, const QString &id, const QString &event) {
        return QStringLiteral("TyrantNo:1||TyrantName:%1||TyrantID:%2||TyrantYear:2020||TyrantEvent:%3"
                              "||EstablishedDate:2021-01-02T03:04:05Z||EstablishedIP:203.0.*.*||Status:0;;;")
            .arg(name, id, event);
    };
    const auto apply = [&](const char *what, const QString &body) {
        const qsizetype bytes = body.toUtf8().size();
        QElapsedTimer t;
        t.start();
        probe.applyFirstPage(body);
        const double applied = msSince(t);
        const QImage drawn = app.window()->grabWindow();
        std::printf("%s (%.2f MB, %s the answer limit of %.2f MB): rows built in %.1f ms, drawn in %.1f ms in all\n",
                    what, double(bytes) / 1e6, bytes <= registry::kListAnswerLimit ? "within" : "past",
                    double(registry::kListAnswerLimit) / 1e6, applied, msSince(t));
        list->ResetPagingInfo();
        probe.applyFirstPage(QStringLiteral("No rows"));
        QCoreApplication::processEvents();
    };

    QString full;
    const QString longest = entry(QString(20, u'黑'), QString(70, u'店'), QString(200, u'記'));
    // As many as the list has row slots for from one page.
    for (int i = 0; i + 1 < registry::MainCanvasScript::RowSlots; ++i)
        full += longest;
    apply("999 entries with every field at its longest", full);
    const QString id = QStringLiteral("AB123456"), event = QStringLiteral("Took the deposit and vanished");
    const qsizetype room = registry::kListAnswerLimit - entry({}, id, event).toUtf8().size();
    apply("one entry with a name of one unbroken word", entry(QString(room, u'N'), id, event));
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", sandbox.path().toUtf8());
    qputenv("XDG_DATA_HOME", sandbox.path().toUtf8());
    qputenv("XDG_CACHE_HOME", sandbox.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "parvellan.*.debug=false");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication qapp(argc, argv);
    shell::Application::setIdentity();

    // One part alone when named (parse, filters, rows), for a profiler.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("parse"))
        benchParse();
    if (only.isEmpty() || only == QLatin1String("filters"))
        benchFilters();
    if (only.isEmpty() || only == QLatin1String("rows"))
        benchRows();
    if (only.isEmpty() || only == QLatin1String("limits"))
        benchLimits();
    return 0;
}
