// The service's one log stream. Request lines and notices from any thread,
// the stores' and the queue's included, leave through the same timestamped
// writer, so no two lines interleave and every line carries its time.
#pragma once

#include <string_view>

#include "service/src/request_log.h"

namespace parvellan::log {

// The process's one writer; the service's request lines go through it too.
RequestLog &stream();

// "2021-03-04T05:06:07.089Z text"
void notice(std::string_view text);
// "2021-03-04T05:06:07.089Z warning: text": something failed, or the service
// refused to go on.
void warning(std::string_view text);

} // namespace parvellan::log
