#include "register/Protocol.h"

#include <array>

namespace registry {

platform::FormFields listForm(const QString &searchText, int currentPage, const QString &passCode)
{
    return {
        {QStringLiteral("SearchText"), searchText},
        {QStringLiteral("CurrentPage"), QString::number(currentPage)},
        {QStringLiteral("PassCode"), passCode},
    };
}

platform::FormFields insertForm(const QString &name, const QString &id, const QString &event,
                                const QString &year, const QString &passCode)
{
    return {
        {QStringLiteral("TyrantName"), name},
        {QStringLiteral("TyrantID"), id},
        {QStringLiteral("TyrantEvent"), event},
        {QStringLiteral("TyrantYear"), year},
        {QStringLiteral("PassCode"), passCode},
    };
}

namespace {

enum class Match { Exactly, UpperCasedEquals, UpperCasedContains };

struct OutcomeRow
{
    Match match;
    QLatin1String body;
    InsertOutcome outcome;
};

// In the order the answer is tested; the first row that holds decides.
constexpr std::array<OutcomeRow, 7> kOutcomes{{
    {Match::Exactly, QLatin1String("ERROR"), InsertOutcome::StoreFailure},
    {Match::UpperCasedContains, QLatin1String("DUPLICATE"), InsertOutcome::Duplicate},
    {Match::UpperCasedEquals, QLatin1String("FAIL1"), InsertOutcome::Failure1},
    {Match::UpperCasedEquals, QLatin1String("FAIL2"), InsertOutcome::Failure2},
    {Match::UpperCasedEquals, QLatin1String("666"), InsertOutcome::TooFast},
    {Match::UpperCasedEquals, QLatin1String("OK"), InsertOutcome::Added},
    {Match::UpperCasedEquals, QLatin1String("CREATED"), InsertOutcome::DailyLimit},
}};

} // namespace

InsertOutcome classifyInsertBody(const QString &body)
{
    const QString upper = body.toUpper();
    for (const OutcomeRow &row : kOutcomes) {
        const bool holds = row.match == Match::Exactly        ? body == row.body
                           : row.match == Match::UpperCasedEquals ? upper == row.body
                                                                  : upper.contains(row.body);
        if (holds)
            return row.outcome;
    }
    return InsertOutcome::None;
}

} // namespace registry
