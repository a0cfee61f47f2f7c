// What a report must be before it may be stored: its values, which would
// otherwise break the app's rules or corrupt the list encoding for every
// reader, and the rules on how often and how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "service/src/store.h"
#include "wire/protocol.h"

namespace parvellan {

// Why a trimmed value is refused, or nullptr.
const char *field_problem(const std::u32string &v, wire::LengthRule length);

// Four digits from 1900 to next year.
bool plausible_year(const std::u32string &y);

// What a store answers about one report from what it holds, the earlier
// reports of the same batch included.
class ReportHistory
{
public:
    virtual ~ReportHistory() = default;
    // created_ms of the newest report from the same rate key.
    virtual std::optional<std::int64_t> last_from(const NewEntry &n) = 0;
    // How many reports from the same rate key were created after since_ms.
    virtual std::int64_t count_since(const NewEntry &n, std::int64_t since_ms) = 0;
    // Whether a report with the same duplicate key is stored.
    virtual bool duplicate(const NewEntry &n) = 0;
};

// The report rules, in the order the protocol gives them: too fast, then
// the daily limit, then a duplicate. The one place of that order: a store
// that decides inside its database is handed this list.
inline constexpr StoreOutcome kReportRules[]
    = {StoreOutcome::TooFast, StoreOutcome::DailyLimit, StoreOutcome::Duplicate};

// The rules of kReportRules in turn; Ok when the report may be stored. A
// check that `limits` turns off is never asked, and none after the first
// rule that refuses.
StoreOutcome judge_report(const NewEntry &n, const Limits &limits, ReportHistory &history);

// The span the daily limit counts over.
inline constexpr std::int64_t kDayMs = 86'400'000;

} // namespace parvellan
