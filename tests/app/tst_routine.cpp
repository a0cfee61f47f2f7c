// Deferred routines of a controller: they wait, resume on the UI thread, and end for good
// (their locals released) when the controller's screen is hidden.

#include "tests/support/AppHarness.h"

#include "platform/Controller.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace {

// Counts live instances, standing in for a request a routine owns.
struct Held
{
    static inline int alive = 0;
    Held() { ++alive; }
    ~Held() { --alive; }
    // A copy would not pass through Held() but would still run the destructor, leaving the count
    // one too low.
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

class Probe : public QObject
{
    Q_OBJECT
signals:
    void fired();
};

// The controller under test. It logs its life-cycle callbacks in events, counts in steps how far
// its routines got, and makes the protected routines() reachable through the begin methods. Call
// attach() before beginning a routine.
class Screen : public platform::Controller
{
public:
    using platform::Controller::Controller;
    QStringList events;
    int steps = 0;

    // Makes by hand, and in the same order, the calls the QML engine makes while building an
    // object. The screen is set first, so it is known by the time they run.
    void attach(QQuickItem *screen)
    {
        setScreen(screen);
        classBegin();
        componentComplete();
    }
    void beginWaiting(double seconds) { routines().begin(waitThenStep(seconds)); }
    void beginWaitingFor(Probe *probe) { routines().begin(waitForProbe(probe)); }
    void beginHidingItself(QQuickItem *screen) { routines().begin(hideOwnScreen(screen)); }
    std::size_t active() { return routines().active(); }

protected:
    void created() override { events << "created"; }
    void started() override { events << "started"; }
    void becameVisible() override { events << "visible"; }

private:
    // Steps once after each wait: with 0.01, at about 10 ms and 20 ms. The Held local lives across
    // both waits, so its count shows whether the coroutine's frame still exists.
    platform::Routine waitThenStep(double seconds)
    {
        Held held;
        co_await platform::waitSeconds(seconds);
        ++steps;
        co_await platform::waitSeconds(seconds);
        ++steps;
    }
    platform::Routine waitForProbe(Probe *probe)
    {
        Held held;
        co_await platform::waitForSignal(probe, &Probe::fired);
        ++steps;
    }
    platform::Routine hideOwnScreen(QQuickItem *screen)
    {
        Held held;
        co_await platform::waitSeconds(0);
        screen->setVisible(false); // ends this very routine while it runs
        // Still has to run: hiding the screen must not destroy the frame of a routine that is
        // executing. The slot below expects this step first and Held released after it.
        ++steps;
    }
};

} // namespace

// The screens are bare items without a window. Each is declared before its controller, so the
// controller is destroyed first and its screen outlives it.
class RoutineTest : public QObject
{
    Q_OBJECT

private slots:
    void controllerEvents()
    {
        QQuickItem screen;
        Screen controller;
        controller.attach(&screen);
        // Only created() comes from attach() itself; the other two callbacks need a turn of the
        // event loop.
        QCOMPARE(controller.events, QStringList{"created"});
        QCoreApplication::processEvents();
        QCOMPARE(controller.events, (QStringList{"created", "visible", "started"}));
        screen.setVisible(false);
        screen.setVisible(true);
        // Showing the screen again adds "visible" but no second "started".
        QCOMPARE(controller.events, (QStringList{"created", "visible", "started", "visible"}));
    }

    void hiddenScreenStartsLater()
    {
        QQuickItem screen;
        screen.setVisible(false);
        Screen controller;
        controller.attach(&screen);
        QCoreApplication::processEvents();
        QCOMPARE(controller.events, QStringList{"created"});
        screen.setVisible(true);
        // No events are processed after setVisible(true), so both callbacks must come from within
        // that call.
        QCOMPARE(controller.events, (QStringList{"created", "visible", "started"}));
    }

    void routineRunsToItsEnd()
    {
        QQuickItem screen;
        Screen controller;
        controller.attach(&screen);
        controller.beginWaiting(0.01);
        QCOMPARE(controller.steps, 0);
        QTRY_COMPARE(controller.steps, 2);
        QCOMPARE(Held::alive, 0);
        QCOMPARE(controller.active(), 0u);
    }

    void hidingEndsRoutinesForGood()
    {
        QQuickItem screen;
        Screen controller;
        controller.attach(&screen);
        Probe probe;
        controller.beginWaiting(0.01);
        controller.beginWaitingFor(&probe);
        // Both routines have already run up to their first wait when begin() returns.
        QCOMPARE(Held::alive, 2);
        screen.setVisible(false);
        // Checked without a turn of the event loop: the locals must be released inside
        // setVisible(false).
        QCOMPARE(Held::alive, 0);
        screen.setVisible(true);
        // The signal comes after the screen is shown again, so neither the signal nor the showing
        // may revive the ended routine.
        emit probe.fired();
        QCOMPARE(controller.steps, 0);
        // A routine begun now ends after the ended ones would have stepped: only its own two
        // steps are counted.
        controller.beginWaiting(0.02);
        // The new routine ends after about 40 ms, while the ended one would have stepped at about
        // 10 and 20 ms; had it survived, steps would be above 2.
        QTRY_COMPARE(Held::alive, 0);
        QCOMPARE(controller.steps, 2);
    }

    void routineMayHideItsOwnScreen()
    {
        QQuickItem screen;
        Screen controller;
        controller.attach(&screen);
        controller.beginHidingItself(&screen);
        QTRY_COMPARE(controller.steps, 1);
        QTRY_COMPARE(Held::alive, 0);
    }

    void destroyingTheControllerEndsItsRoutines()
    {
        QQuickItem screen;
        {
            Screen controller;
            controller.attach(&screen);
            // Ten seconds is far longer than the slot runs, so only the controller's destructor
            // can bring the count back to 0.
            controller.beginWaiting(10);
            QCOMPARE(Held::alive, 1);
        }
        QCOMPARE(Held::alive, 0);
    }
};

// The classes with Q_OBJECT are defined in this .cpp, so their moc output is included after them.
PARVELLAN_UI_TEST_MAIN(RoutineTest)
#include "tst_routine.moc"
