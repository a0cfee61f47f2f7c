// Figures for the almanac: the time to render one sign (handler to layout done), the time
// from process start to the first frame and to the whole layout made, and the peak
// resident memory. Prints, asserts nothing.
//
//   bench_almanac [runs]        runs the whole measurement (offscreen, software rendering);
//                               runs starts of each window, in turns (20 unless given)

#include "shell/Application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What a child prints at its first frame: the time since its main() began to the layout made
// and to the frame shown, in ms, so that the parent can tell the process's own start-up
// (loading libraries, which both children share) from the layout's part.
void reportFrame(const QElapsedTimer &inside, double made)
{
    std::printf("frame %.3f %.3f\n", made, inside.nsecsElapsed() / 1e6);
    std::fflush(stdout);
}

// The child: starts the real application and reports its first frame.
int firstFrameChild(int argc, char *argv[])
{
    QElapsedTimer inside;
    inside.start();
    QGuiApplication app(argc, argv);
    shell::Application::setIdentity();
    shell::Application parvellan;
    if (!parvellan.start())
        return 1;
    const double made = inside.nsecsElapsed() / 1e6;
    QObject::connect(
        parvellan.window(), &QQuickWindow::frameSwapped, &app, [&inside, made] { reportFrame(inside, made); },
        Qt::SingleShotConnection);
    // Then the screens hidden at launch, which are made once the first frame is up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&parvellan] {
        if (!parvellan.layoutComplete())
            return;
        std::puts("complete");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll.start(0);
    return QGuiApplication::exec();
}

// The child that sets the measure: a bare Qt Quick Controls window with one button, in the
// same style, started the same way.
int bareFrameChild(int argc, char *argv[])
{
    QElapsedTimer inside;
    inside.start();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                    "ApplicationWindow { width: 390; height: 844; visible: true; Button { text: \"Bare\" } }");
    auto *window
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    const double made = inside.nsecsElapsed() / 1e6;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&inside, made] {
        reportFrame(inside, made);
        QCoreApplication::exit(0);
    });
    return QGuiApplication::exec();
}

// One start of a child, in ms: from before it is started to its first frame (outside) and,
// as the child itself reports, from its main() to the layout made and to the first frame.
struct Start
{
    double outside = -1;
    double made = -1;
    double inside = -1;
};

// Starts a child with that flag and times it; with complete given, also the time to the line
// it prints after its first frame (the whole layout made). Negative figures on failure.
Start timedStart(const char *self, const char *flag, double *complete = nullptr)
{
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(flag)});
    const QByteArray line = child.waitForReadyRead(10000) ? child.readLine() : QByteArray();
    if (!line.startsWith("frame")) {
        std::fprintf(stderr, "child %s did not draw: %s\n", flag, child.readAllStandardError().constData());
        return {};
    }
    Start start;
    start.outside = clock.nsecsElapsed() / 1e6;
    std::sscanf(line.constData(), "frame %lf %lf", &start.made, &start.inside);
    if (complete) {
        while (!child.canReadLine() && child.waitForReadyRead(10000)) {}
        *complete = child.readLine().startsWith("complete") ? clock.nsecsElapsed() / 1e6 : -1;
    }
    child.waitForFinished();
    return start;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir sandbox; // settings of the run stay out of the user's folders
    qputenv("XDG_CONFIG_HOME", sandbox.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return firstFrameChild(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return bareFrameChild(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    // Start to first frame: a fresh process each time, timed from before it is started, the
    // app and the bare window in turns so that both meet the same load.
    std::vector<double> starts, completes, bare, made, inside, bareMade, bareInside;
    for (int i = 0; i < runs; ++i) {
        double complete = -1;
        const Start app = timedStart(argv[0], "--child", &complete);
        const Start plain = timedStart(argv[0], "--bare");
        if (app.outside < 0 || complete < 0 || plain.outside < 0)
            return 1;
        starts.push_back(app.outside);
        completes.push_back(complete);
        bare.push_back(plain.outside);
        made.push_back(app.made);
        inside.push_back(app.inside);
        bareMade.push_back(plain.made);
        bareInside.push_back(plain.inside);
    }

    QGuiApplication app(argc, argv);
    shell::Application::setIdentity();
    shell::Application parvellan;
    if (!parvellan.start())
        return 1;
    QObject *script = nullptr;
    for (QObject *o : parvellan.window()->findChildren<QObject *>())
        if (qstrcmp(o->metaObject()->className(), "shell::IndexScript") == 0)
            script = o;
    if (!script)
        return 1;
    QObject *caption = parvellan.window()->findChild<QObject *>(QStringLiteral("LanguageLBL"));

    const char *handlers[] = {"onRatBtnClicked",    "onCowBtnClicked",   "onTigerBtnClicked", "onRabbitBtnClicked",
                              "onDragonBtnClicked", "onSnakeBtnClicked", "onHorseBtnClicked", "onSheepBtnClicked",
                              "onMonkeyBtnClicked", "onHenBtnClicked",   "onDogBtnClicked",   "onPigBtnClicked"};
    std::vector<double> renders;
    for (int run = 0; run < runs; ++run) {
        for (const char *language : {"ENG", "ZH"}) {
            caption->setProperty("text", QString::fromLatin1(language));
            for (const char *handler : handlers) {
                QElapsedTimer clock;
                clock.start();
                QMetaObject::invokeMethod(script, handler);
                renders.push_back(clock.nsecsElapsed() / 1e6);
                QCoreApplication::processEvents(); // draw it, as between two taps
            }
        }
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("render one sign (handler to layout done): median %.3f ms, max %.3f ms over %zu renders\n",
                median(renders), *std::max_element(renders.begin(), renders.end()), renders.size());
    std::printf("process start to first frame (offscreen, software): median %.1f ms, best %.1f ms over %zu starts\n",
                median(starts), *std::min_element(starts.begin(), starts.end()), starts.size());
    const double ratio = median(starts) / median(bare);
    std::printf(
        "a bare Quick Controls window in the same run: median %.1f ms; the app takes %.2fx (goal: < 1.5x, %s)\n",
        median(bare), ratio, ratio < 1.5 ? "met" : "MISSED");
    std::printf("inside the process, main() to the layout made / to the first frame: the app %.1f / %.1f ms, "
                "the bare window %.1f / %.1f ms (medians)\n",
                median(made), median(inside), median(bareMade), median(bareInside));
    std::printf("process start to the whole layout made (the screens hidden at launch too): median %.1f ms\n",
                median(completes));
    std::printf("peak resident memory after every reading: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
