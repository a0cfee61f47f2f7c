/*
 * Packs the list and insert requests into form fields and turns the text of an insert answer into
 * an InsertOutcome. Answers are judged by walking one table from top to bottom, so both the kind
 * of comparison and the place of a row decide the result.
 */
#include "register/Protocol.h"

#include <array>

namespace registry {

platform::FormFields listForm(const QString &searchText, int currentPage, const QString &passCode)
{
    return {
        {word(wire::kSearchText), searchText},
        {word(wire::kCurrentPage), QString::number(currentPage)},
        {word(wire::kPassCode), passCode},
    };
}

// All five parameters are strings, so two swapped arguments still compile and end up under each
// other's keys.
platform::FormFields insertForm(const QString &name, const QString &id, const QString &event, const QString &year,
                                const QString &passCode)
{
    return {
        {word(wire::kTyrantName), name}, {word(wire::kTyrantID), id},       {word(wire::kTyrantEvent), event},
        {word(wire::kTyrantYear), year}, {word(wire::kPassCode), passCode},
    };
}

namespace {

enum class Match { Exactly, UpperCasedEquals, UpperCasedContains };

struct OutcomeRow
{
    Match match;
    // Rows compared with the upper-cased answer need an upper-case word here, or they can never
    // match.
    QLatin1String body;
    InsertOutcome outcome;
};

// In the order the answer is tested; the first row that holds decides.
// clang-format off
constexpr std::array<OutcomeRow, 7> kOutcomes{{
    {Match::Exactly, word(wire::kAnswerError), InsertOutcome::StoreFailure},
    {Match::UpperCasedContains, word(wire::kAnswerDuplicate), InsertOutcome::Duplicate},
    {Match::UpperCasedEquals, word(wire::kAnswerFail1), InsertOutcome::Failure1},
    {Match::UpperCasedEquals, word(wire::kAnswerFail2), InsertOutcome::Failure2},
    {Match::UpperCasedEquals, word(wire::kAnswerTooFast), InsertOutcome::TooFast},
    {Match::UpperCasedEquals, word(wire::kAnswerOk), InsertOutcome::Added},
    {Match::UpperCasedEquals, word(wire::kAnswerDailyLimit), InsertOutcome::DailyLimit},
}};
// clang-format on

} // namespace

InsertOutcome classifyInsertBody(const QString &body)
{
    const QString upper = body.toUpper();
    // Nothing is trimmed: an answer with a trailing line break fails the equality rows but can
    // still match the contains row. A lower-case "error" misses the first row, which reads the
    // body as sent.
    for (const OutcomeRow &row : kOutcomes) {
        const bool holds = row.match == Match::Exactly ? body == row.body
            : row.match == Match::UpperCasedEquals     ? upper == row.body
                                                       : upper.contains(row.body);
        if (holds)
            return row.outcome;
    }
    return InsertOutcome::None;
}

} // namespace registry
