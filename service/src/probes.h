// What a load balancer, an orchestrator or a scraper asks without the
// access code: is the process alive, may it be sent requests, and its
// figures. None of them touches the store or takes a lock, so they answer
// at once even while the store is busy, migrating or stuck.
#pragma once

#include <atomic>

#include "service/src/endpoint.h"

namespace parvellan {

// Where the service stands; any thread may read or move it.
class Readiness
{
public:
    enum class State { starting, ready, stopping, refused };
    void set(State s);
    // Moves from `from` to `to` only if nothing else moved it meanwhile.
    bool advance(State from, State to);
    State state() const { return state_.load(std::memory_order_acquire); }
    bool ready() const { return state() == State::ready; }

private:
    std::atomic<State> state_{State::starting};
};

// GET /healthz: 200 "ok" whenever the process answers at all.
class HealthEndpoint : public Endpoint
{
public:
    Handled handle(Request request) override;
};

// GET /readyz: 200 "ready", or 503 with why not: "starting" (the store is
// opening: migrations, an index rebuild), "stopping", "store refused".
class ReadyEndpoint : public Endpoint
{
public:
    explicit ReadyEndpoint(const Readiness &readiness) : readiness_(readiness) {}
    Handled handle(Request request) override;

private:
    const Readiness &readiness_;
};

// GET /metrics: the registry in Prometheus' text format.
class MetricsEndpoint : public Endpoint
{
public:
    Handled handle(Request request) override;
};

// Stands for an endpoint that needs the store until it is there: 503
// "starting" before, the endpoint itself after.
class StoreEndpoint : public Endpoint
{
public:
    explicit StoreEndpoint(const Readiness &readiness) : readiness_(readiness) {}
    // Once, before the readiness says ready.
    void attach(Endpoint &e) { target_.store(&e, std::memory_order_release); }
    Handled handle(Request request) override;

private:
    const Readiness &readiness_;
    std::atomic<Endpoint *> target_{nullptr};
};

} // namespace parvellan
