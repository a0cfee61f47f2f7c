#pragma once
// Deferred routines: a controller's work that runs in steps and, between steps, waits for
// some seconds or for a signal (a finished request), resumed on the UI thread.
//
// QCoro tasks cannot be stopped from outside, and a hidden screen must end its routines
// for good, so this is a small owner-held coroutine: it starts eagerly, stays suspended at
// its end until its owner frees it, and every pending resume is a connection whose context
// object lives in the coroutine frame. Destroying the frame therefore drops the pending
// resume and runs the destructors of the routine's locals (a request it owns is aborted).

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <vector>

namespace platform {

class Routine
{
public:
    struct promise_type
    {
        QObject context; // context of every resume connection
        bool running = false;
        bool ended = false; // ended by its owner: no further resume

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine &operator=(Routine &&other) noexcept;
    Routine(const Routine &) = delete;
    Routine &operator=(const Routine &) = delete;
    ~Routine();

    bool done() const { return !m_handle || m_handle.done(); }
    bool running() const { return m_handle && m_handle.promise().running; }

    // Resumes on the UI thread; marks the frame as running so that nobody frees it meanwhile.
    static void resume(Handle handle);

private:
    explicit Routine(Handle handle) : m_handle(handle) {}
    Handle m_handle;
};

// co_await waitSeconds(0) waits until the next turn of the event loop.
struct WaitSeconds
{
    std::chrono::milliseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const
    {
        QTimer::singleShot(delay, &handle.promise().context, [handle] { Routine::resume(handle); });
    }
    void await_resume() const noexcept {}
};

inline WaitSeconds waitSeconds(double seconds)
{
    return WaitSeconds{std::chrono::milliseconds(qRound64(seconds * 1000.0))};
}

// co_await waitForSignal(reply, &QNetworkReply::finished): resumes once, at the next emission.
template<typename Sender, typename Signal>
struct WaitForSignal
{
    const Sender *sender;
    Signal signal;
    bool await_ready() const noexcept { return sender == nullptr; }
    void await_suspend(Routine::Handle handle) const
    {
        QObject::connect(
            sender, signal, &handle.promise().context, [handle] { Routine::resume(handle); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

template<typename Sender, typename Signal>
WaitForSignal<Sender, Signal> waitForSignal(const Sender *sender, Signal signal)
{
    return {sender, signal};
}

// The routines a controller has begun. Ending them frees their frames; a routine that is
// running at that moment (it ended its own screen) is freed once it has suspended.
class RoutineSet
{
public:
    RoutineSet() = default;
    RoutineSet(const RoutineSet &) = delete;
    RoutineSet &operator=(const RoutineSet &) = delete;
    ~RoutineSet() { endAll(); }

    void begin(Routine routine);
    void endAll();
    std::size_t active() const;

private:
    void reap();
    std::vector<Routine> m_routines;
};

} // namespace platform
