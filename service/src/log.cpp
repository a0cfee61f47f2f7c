#include "service/src/log.h"

#include <string>

namespace parvellan::log {

RequestLog &stream()
{
    // Never destroyed: threads still running while the process exits may log.
    static RequestLog *const s = new RequestLog;
    return *s;
}

void notice(std::string_view text) { stream().notice(text); }

void warning(std::string_view text)
{
    std::string line = "warning: ";
    line.append(text);
    stream().notice(line);
}

} // namespace parvellan::log
