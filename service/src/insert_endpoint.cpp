/*
 * Turns a posted form into a queued report and the store's verdict into a wire answer. Checks run
 * in a fixed order, form syntax, access code, fields, year, and the first failure answers at once
 * without touching the queue. A report that passes is handed over as a deferred step, whose answer
 * comes from the queue's callback.
 */
#include "service/src/insert_endpoint.h"

#include <optional>

#include "service/src/access_code.h"
#include "service/src/form.h"
#include "service/src/report_rules.h"
#include "service/src/text.h"
#include "wire/protocol.h"

namespace parvellan {
namespace {

Answer protocol_answer(std::string_view body, const char *outcome) { return answer(200, std::string(body), outcome); }

Answer answer_for(StoreOutcome o)
{
    switch (o) {
    case StoreOutcome::Ok: return protocol_answer(wire::kAnswerOk, "ok");
    case StoreOutcome::Duplicate: return protocol_answer(wire::kAnswerDuplicate, "duplicate");
    case StoreOutcome::TooFast: return protocol_answer(wire::kAnswerTooFast, "too-fast");
    case StoreOutcome::DailyLimit: return protocol_answer(wire::kAnswerDailyLimit, "daily-limit");
    // Leaves the switch for the return below, which also catches a value outside the enumerators.
    case StoreOutcome::Error: break;
    }
    return protocol_answer(wire::kAnswerError, "store-error");
}

} // namespace

InsertEndpoint::InsertEndpoint(AccessCheck &access, InsertQueue &queue) : access_(access), queue_(queue) {}

Handled InsertEndpoint::handle(Request request)
{
    Form form;
    if (!parse_form(request.body, form.fields))
        return {answer(400, "malformed form body\n", "bad-request"), {}};
    if (!access_.carried_by(form))
        return access_.refuse(request.client, protocol_answer(wire::kAnswerFail1, "fail1"));
    struct Rule
    {
        std::string_view name;
        wire::LengthRule length;
    };
    // clang-format off
  static constexpr Rule rules[] = {{wire::kTyrantName, wire::kNameLength},
                                   {wire::kTyrantID, wire::kIdentLength},
                                   {wire::kTyrantEvent, wire::kEventLength}};
    // clang-format on
    std::string values[3];
    // A missing field, bad UTF-8 and a length problem all give the same fail2. Length is judged
    // after trimming, so surrounding blanks don't count towards it.
    for (int i = 0; i < 3; ++i) {
        const std::string *v = form.get(rules[i].name);
        auto d = v ? text::decode_utf8(*v) : std::nullopt;
        if (!d)
            return {protocol_answer(wire::kAnswerFail2, "fail2"), {}};
        auto t = text::trim(*d);
        if (field_problem(t, rules[i].length))
            return {protocol_answer(wire::kAnswerFail2, "fail2"), {}};
        values[i] = text::encode_utf8(t);
    }
    const std::string *year = form.get(wire::kTyrantYear);
    auto dy = year ? text::decode_utf8(*year) : std::nullopt;
    if (!dy || !plausible_year(text::trim(*dy)))
        return {protocol_answer(wire::kAnswerFail2, "fail2"), {}};

    // values follows the order of rules, so values[2] is the event and the year goes in before it.
    // InsertQueue::run sets now_ms later, once per batch.
    NewEntry n = prepare_entry(values[0], values[1], text::encode_utf8(text::trim(*dy)), values[2],
                               std::move(request.client), 0);
    // Good for one call, since it moves n out. A stopped queue calls back at once with Error.
    return {std::nullopt, [this, n = std::move(n)](Done done) mutable {
                queue_.submit(std::move(n), [done = std::move(done)](StoreOutcome o) { done(answer_for(o)); });
            }};
}

} // namespace parvellan
