/*
 * Frees coroutine frames: a suspended one at once, a running one from a queued call after it has
 * suspended. resume() brackets each step with the running flag that the destructor reads.
 * RoutineSet holds the routines and drops finished ones when another begins.
 */
#include "platform/Routine.h"

#include "platform/DebugLog.h"

#include <QCoreApplication>

#include <exception>
#include <memory>

namespace platform {

void Routine::promise_type::unhandled_exception() noexcept
{
    try {
        throw;
    } catch (const std::exception &e) {
        PARVELLAN_WARNING(lcPlatform) << "routine failed: " << e.what();
    } catch (...) {
        PARVELLAN_WARNING(lcPlatform) << "routine failed";
    }
}

Routine &Routine::operator=(Routine &&other) noexcept
{
    if (this != &other) {
        if (m_handle)
            m_handle.destroy();
        m_handle = std::exchange(other.m_handle, {});
    }
    return *this;
}

Routine::~Routine()
{
    if (!m_handle)
        return;
    if (m_handle.promise().running) {
        // Freeing a frame that is executing is undefined; free it once it has stopped.
        auto handle = m_handle;
        // A timer or signal that fires before the queued call still reaches resume(), which then
        // returns without continuing the routine.
        handle.promise().ended = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handle] {
                if (handle.promise().running)
                    qFatal("routine still running after it was ended");
                handle.destroy();
            },
            Qt::QueuedConnection);
        return;
    }
    m_handle.destroy();
}

void Routine::resume(Handle handle)
{
    if (handle.promise().ended)
        return;
    handle.promise().running = true;
    handle.resume();
    // The frame still exists here even if the step destroyed its own Routine, since the destructor
    // then leaves it to the queued call.
    handle.promise().running = false;
}

void RoutineSet::begin(Routine routine)
{
    reap();
    if (!routine.done())
        m_routines.push_back(std::move(routine));
}

void RoutineSet::endAll()
{
    // Moved out first, so that a local's destructor that reaches this set again finds it empty.
    auto ending = std::move(m_routines);
    m_routines.clear();
    // ending goes out of scope here and frees every frame.
}

std::size_t RoutineSet::active() const
{
    std::size_t n = 0;
    for (const auto &r : m_routines)
        n += r.done() ? 0 : 1;
    return n;
}

void RoutineSet::reap()
{
    std::erase_if(m_routines, [](const Routine &r) { return r.done() && !r.running(); });
}

} // namespace platform
