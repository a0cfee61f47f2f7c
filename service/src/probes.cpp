/*
 * Answers the probe and metrics requests and holds the state they report. A state change made here
 * also goes to the ready gauge, which is 1 only for State::ready. ReadyEndpoint and StoreEndpoint
 * both turn the state into a 503 and its reason through why_not.
 */
#include "service/src/probes.h"

#include "service/src/metrics.h"

namespace parvellan {
namespace {

const char *why_not(Readiness::State s)
{
    switch (s) {
    case Readiness::State::starting: return "starting\n";
    case Readiness::State::stopping: return "stopping\n";
    case Readiness::State::refused: return "store refused\n";
    case Readiness::State::ready: break;
    }
    return "";
}

} // namespace

void Readiness::set(State s)
{
    state_.store(s, std::memory_order_release);
    metrics::registry().ready.set(s == State::ready ? 1 : 0);
}

bool Readiness::advance(State from, State to)
{
    // The strong form fails only when the state differs from `from`, so false is a real answer and
    // needs no retry.
    if (!state_.compare_exchange_strong(from, to, std::memory_order_acq_rel))
        return false;
    metrics::registry().ready.set(to == State::ready ? 1 : 0);
    return true;
}

Handled HealthEndpoint::handle(Request) { return {answer(200, "ok\n", "alive"), {}}; }

Handled ReadyEndpoint::handle(Request)
{
    const auto s = readiness_.state();
    if (s == Readiness::State::ready)
        return {answer(200, "ready\n", "ready"), {}};
    return {answer(503, why_not(s), "not-ready"), {}};
}

Handled MetricsEndpoint::handle(Request) { return {answer(200, metrics::registry().render(), "metrics"), {}}; }

Handled StoreEndpoint::handle(Request request)
{
    // Pairs with the release in attach(): a pointer seen here brings along all that was written
    // before it was attached.
    Endpoint *e = target_.load(std::memory_order_acquire);
    const auto s = readiness_.state();
    // Stopping, requests in flight and pipelined ones are still served.
    if (!e || s == Readiness::State::starting || s == Readiness::State::refused)
        return {answer(503, why_not(s), "not-ready"), {}};
    return e->handle(std::move(request));
}

} // namespace parvellan
