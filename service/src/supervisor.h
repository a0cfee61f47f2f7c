// What a supervisor speaking systemd's notify protocol is told about the
// service's start and stop. Without NOTIFY_SOCKET in the environment (run
// by hand, or by tests) none of it does anything.
#pragma once

#include <functional>
#include <string>

namespace parvellan::supervisor {

// The service answers requests: READY=1, with a status line.
void ready(const std::string &status);
// A stop has begun: STOPPING=1.
void stopping();

// Runs `step` while telling the supervisor, every few seconds, to extend
// its start timeout, so that a long step (an upgrade of the store that
// rebuilds its indexes) is not cut off while it makes progress; a step
// that hangs is the store's own timeouts' to end.
void extend_while(const std::string &status, const std::function<void()> &step);

template<class F>
auto while_starting(const std::string &status, F &&step) -> decltype(step())
{
    decltype(step()) out;
    extend_while(status, [&] { out = step(); });
    return out;
}

} // namespace parvellan::supervisor
