// One statement of a session run without a thread blocked on it: sent at
// once, its answer awaited on an event loop with the I/O thread's other
// sockets. A search of one statement costs a thread hand-off each way and
// a blocking wait otherwise, more than the query over loopback itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/src/pg_conn.h"

namespace boost::asio {
class io_context;
}

namespace parvellan::pg {

// What came of it: the result, or none and the failed statement's SQLSTATE
// ("" when the connection failed or the wait was cut short; then the
// connection is reset before its next use).
using OnLoopDone = std::function<void(std::unique_ptr<Result> result, const std::string &state)>;

// Calls done once: on the loop's thread, or on the caller's when the
// statement cannot be sent. `c` is the caller's until then.
void run_on_loop(boost::asio::io_context &loop, Conn &c, const Prepared &s, const std::vector<std::string> &params,
                 OnLoopDone done);

} // namespace parvellan::pg
