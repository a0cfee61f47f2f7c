#include "register/Protocol.h"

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

InsertOutcome classifyInsertBody(const QString &body)
{
    if (body == QLatin1String("ERROR"))
        return InsertOutcome::StoreFailure;
    const QString upper = body.toUpper();
    if (upper.contains(QLatin1String("DUPLICATE")))
        return InsertOutcome::Duplicate;
    if (upper == QLatin1String("FAIL1"))
        return InsertOutcome::Failure1;
    if (upper == QLatin1String("FAIL2"))
        return InsertOutcome::Failure2;
    if (upper == QLatin1String("666"))
        return InsertOutcome::TooFast;
    if (upper == QLatin1String("OK"))
        return InsertOutcome::Added;
    if (upper == QLatin1String("CREATED"))
        return InsertOutcome::DailyLimit;
    return InsertOutcome::None;
}

} // namespace registry
