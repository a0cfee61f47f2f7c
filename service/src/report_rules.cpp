/*
 * Checks single values of a report, then judges the whole report against earlier ones.
 * field_problem and plausible_year need no store, while judge_report walks kReportRules and puts
 * its questions to the ReportHistory it is given.
 */
#include "service/src/report_rules.h"

#include <ctime>
#include <string_view>

#include "service/src/text.h"

namespace parvellan {

const char *field_problem(const std::u32string &v, wire::LengthRule length)
{
    const std::size_t n = text::utf16_length(v);
    if (n < length.min || n > length.max)
        return "length";
    for (char32_t c : v)
        if (text::is_refused_control(c))
            return "control character";
    // The separators and keys are byte strings, so they are looked for in the encoded form.
    const std::string u = text::encode_utf8(v);
    if (u.find(wire::kFieldSeparator) != std::string::npos || u.find(wire::kEntryEnd) != std::string::npos)
        return "separator";
    // A value ending in "|" would run into the following "||".
    if (!u.empty() && u.back() == '|')
        return "separator";
    for (std::string_view k : wire::kEntryKeys)
        if (u.find(k) != std::string::npos)
            return "key";
    return nullptr;
}

bool plausible_year(const std::u32string &y)
{
    // Checked before the loop, so that n stays far too small to overflow.
    if (y.size() != wire::kYearDigits)
        return false;
    int n = 0;
    for (char32_t c : y) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<int>(c - '0');
    }
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // tm_year counts from 1900: in 2024 it is 124, and the latest year accepted is 124 + 1900 + 1
    // = 2025.
    return n >= 1900 && n <= tm.tm_year + 1900 + 1;
}

StoreOutcome judge_report(const NewEntry &n, const Limits &limits, ReportHistory &history)
{
    for (const StoreOutcome rule : kReportRules) {
        bool refused = false;
        switch (rule) {
        case StoreOutcome::TooFast:
            if (limits.min_interval_ms > 0) {
                const auto last = history.last_from(n);
                // With an interval of 30000 ms, a gap of 29999 is refused and one of 30000 passes.
                refused = last && n.now_ms - *last < limits.min_interval_ms;
            }
            break;
        case StoreOutcome::DailyLimit:
            refused = limits.daily_limit > 0 && history.count_since(n, n.now_ms - kDayMs) >= limits.daily_limit;
            break;
        case StoreOutcome::Duplicate: refused = history.duplicate(n); break;
        default: break;
        }
        if (refused)
            return rule;
    }
    return StoreOutcome::Ok;
}

} // namespace parvellan
