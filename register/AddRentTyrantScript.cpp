/*
 * Runs the form that reports a shop, from the typed text to the answer shown. Typing is filtered
 * in place, the add button checks the three texts and toggles the confirmation, and
 * InsertTrantDetail checks them again before it builds the request. A routine then waits for the
 * answer, sorts its body into an outcome and takes that outcome's status and hint from one table.
 * Code here that writes to the input fields holds m_typing meanwhile, so that its writes are not
 * filtered as typing. created() has to run first, as it finds the elements the rest works on.
 */
#include "register/AddRentTyrantScript.h"

#include "platform/AppConfig.h"
#include "platform/DebugLog.h"
#include "platform/Elements.h"
#include "platform/Utf16.h"
#include "register/Filters.h"
#include "register/MainCanvasScript.h"

#include <QPointer>

#include <array>
#include <exception>
#include <string_view>

namespace registry {

namespace {

// Trims the field, writes the trimmed text back and tells whether its length is allowed.
bool checkField(QQuickItem *field, QQuickItem *errorLabel, wire::LengthRule rule)
{
    const QString trimmed = platform::text(field).trimmed();
    platform::setText(field, trimmed);
    // The length is counted after trimming and in UTF-16 units, so a character outside the basic
    // plane, such as an emoji, counts as two.
    const auto length = std::size_t(trimmed.size());
    // Blank text is refused whatever the rule's minimum: three spaces trim to nothing and get the
    // "*".
    if (trimmed.isEmpty() || length < rule.min || length > rule.max) {
        platform::setText(errorLabel, QStringLiteral("*"));
        return false;
    }
    return true;
}

} // namespace

// Ends the routines while the members their frames use still exist.
AddRentTyrantScript::~AddRentTyrantScript() { routines().endAll(); }

void AddRentTyrantScript::created()
{
    DN = platform::AppConfig::current().text(platform::Setting::ServiceBaseAddress);
    PassCode = platform::AppConfig::current().text(platform::Setting::AccessCode);

    AddRentTyrantCanvas = screen();
    IndexCanvas = layoutElement("IndexCanvas");
    TyrantNameInput = element("TyrantNameInput");
    TyrantIDInput = element("TyrantIDInput");
    TyrantEventInput = element("TyrantEventInput");
    TyrantYearDropdown = element("TyrantYearDropdown");
    TyrantNameErrorLBL = element("TyrantNameErrorLBL");
    TyrantIDErrorLBL = element("TyrantIDErrorLBL");
    TyrantEventErrorLBL = element("TyrantEventErrorLBL");
    ADDTyrantStatusLBL = element("ADDTyrantStatusLBL");
    TitleLBL = element("TitleLBL");
    AddBtnLBL = element("AddBtnLBL");
    ConfirmPanel = element("ConfirmPanel");
    AddBtn = element("AddBtn");
}

void AddRentTyrantScript::started()
{
    platform::setText(TitleLBL, QStringLiteral("報告黑店 \n Report Black Shop"));
    platform::setText(AddBtnLBL, QStringLiteral("加入此黑店記錄 \n Add Black Shop To List"));
}

void AddRentTyrantScript::becameVisible()
{
    // The service address is read again on each showing; PassCode keeps the value read in
    // created().
    DN = platform::AppConfig::current().text(platform::Setting::ServiceBaseAddress);
}

void AddRentTyrantScript::Open()
{
    platform::show(AddRentTyrantCanvas);
    platform::hide(IndexCanvas);
}

void AddRentTyrantScript::onTyrantNameInputTyping(const QString &)
{
    // filterField writes to the field, which can call this handler again; that inner call finds
    // m_typing set, does not enter and leaves the flag for the outer one to clear. The other two
    // typing handlers work alike.
    const FilterGuard guard(m_typing);
    if (guard.entered())
        filterField(Filter::ShopNameTyping, TyrantNameInput);
}

void AddRentTyrantScript::onTyrantIDInputTyping(const QString &)
{
    const FilterGuard guard(m_typing);
    if (guard.entered())
        filterField(Filter::ShopIdTyping, TyrantIDInput);
}

void AddRentTyrantScript::onTyrantEVENTInputTyping(const QString &)
{
    const FilterGuard guard(m_typing);
    if (guard.entered())
        filterField(Filter::DescriptionTyping, TyrantEventInput);
}

bool AddRentTyrantScript::CheckInput()
{
    platform::setText(TyrantNameErrorLBL, QString());
    platform::setText(TyrantIDErrorLBL, QString());
    platform::setText(TyrantEventErrorLBL, QString());
    // Trimming writes back into the fields; that is no typing of the user's.
    const FilterGuard quiet(m_typing);
    bool ok = checkField(TyrantNameInput, TyrantNameErrorLBL, wire::kNameLength);
    // checkField stands left of && so that it runs even when an earlier field failed: every faulty
    // field gets its mark in one pass.
    ok = checkField(TyrantIDInput, TyrantIDErrorLBL, wire::kIdentLength) && ok;
    ok = checkField(TyrantEventInput, TyrantEventErrorLBL, wire::kEventLength) && ok;
    return ok;
}

void AddRentTyrantScript::onAddBtnClicked()
{
    // With valid texts this toggles: a second click closes the open confirmation.
    if (CheckInput())
        platform::setShown(ConfirmPanel, !platform::isShown(ConfirmPanel));
}

void AddRentTyrantScript::onCancelBtnClicked() { platform::hide(ConfirmPanel); }

void AddRentTyrantScript::InsertTrantDetail()
{
    // Disabled before anything else, so the button stays off while a request is under way; each
    // way out from here has to enable it again.
    platform::setInteractable(AddBtn, false);
    PARVELLAN_DEBUG(lcRegister) << "InsertTelegramDetail";
    // The texts may have changed since the confirmation opened. The check also writes them back
    // trimmed, and the form below reads them from the fields after that.
    if (!CheckInput()) {
        platform::setInteractable(AddBtn, true);
        return;
    }
    PARVELLAN_DEBUG(lcRegister) << "InsertTelegramDetail : Checking Input....";
    platform::FormFields form
        = insertForm(platform::text(TyrantNameInput), platform::text(TyrantIDInput), platform::text(TyrantEventInput),
                     platform::optionText(TyrantYearDropdown, platform::selectedIndex(TyrantYearDropdown)), PassCode);
    PARVELLAN_DEBUG(lcRegister) << DN;
    try {
        auto request = std::make_unique<platform::HttpRequest>(insertAddress(DN), std::move(form));
        request->limitAnswer(kInsertAnswerLimit);
        routines().begin(insertTrantDetail(std::move(request)));
    } catch (const std::exception &e) {
        // The routine has not taken over yet, so its BackToIdle cannot restore the button; it is
        // done here.
        PARVELLAN_WARNING(lcRegister) << "insertTrantDetail could not start: " << e.what();
        platform::setInteractable(AddBtn, true);
    }
}

// The routine owns the request through its parameter, which keeps it alive across the wait and
// destroys it with the frame.
platform::Routine AddRentTyrantScript::insertTrantDetail(std::unique_ptr<platform::HttpRequest> request)
{
    // Ended without an answer (the form was closed meanwhile), the form must still be idle
    // on the next visit: add button usable, confirmation closed.
    struct BackToIdle
    {
        QPointer<QQuickItem> button; // the layout may already be gone at shutdown
        QPointer<QQuickItem> panel;
        ~BackToIdle()
        {
            if (button)
                platform::setInteractable(button, true);
            if (panel)
                platform::hide(panel);
        }
    } idle{AddBtn, ConfirmPanel};

    request->send();
    // A request may finish within send(); waiting then for a signal already emitted would never
    // resume.
    if (!request->isFinished())
        co_await platform::waitForSignal(request.get(), &platform::HttpRequest::finished);

    if (request->failed()) {
        PARVELLAN_WARNING(lcRegister) << request->error();
        showStatus(QStringLiteral("Can not add to DB."), failedRequestHintKey());
    } else {
        const InsertOutcome outcome = classifyInsertBody(request->text());
        showStatus(statusText(outcome), hintKey(outcome));
        // Only an added entry empties the fields; after any other outcome the texts stay, to be
        // corrected or sent again. The chosen year stays in both cases.
        if (outcome == InsertOutcome::Added) {
            const FilterGuard quiet(m_typing);
            for (QQuickItem *cleared : {TyrantNameInput, TyrantIDInput, TyrantEventInput, TyrantNameErrorLBL,
                                        TyrantIDErrorLBL, TyrantEventErrorLBL})
                platform::setText(cleared, QString());
        }
    }
    // Done before the signal rather than left to BackToIdle, which runs only when the frame goes:
    // listeners to outcomeShown find the form idle.
    platform::setInteractable(AddBtn, true);
    platform::hide(ConfirmPanel);
    emit outcomeShown();
}

namespace {

LengthRuleView viewOf(wire::LengthRule rule)
{
    LengthRuleView view;
    view.min = int(rule.min);
    view.max = int(rule.max);
    return view;
}

} // namespace

LengthRuleView AddRentTyrantScript::nameRule() { return viewOf(wire::kNameLength); }

LengthRuleView AddRentTyrantScript::idRule() { return viewOf(wire::kIdentLength); }

LengthRuleView AddRentTyrantScript::eventRule() { return viewOf(wire::kEventLength); }

void AddRentTyrantScript::showStatus(const QString &status, const QString &hintKey)
{
    // Label and hint change independently: for None the label keeps its earlier text while the
    // hint becomes hintUnknown.
    if (!status.isEmpty())
        platform::setText(ADDTyrantStatusLBL, status);
    if (hintKey != m_hint) {
        m_hint = hintKey;
        emit hintChanged();
    }
}

namespace {

struct OutcomeWords
{
    InsertOutcome outcome;
    std::u16string_view status; // empty: the label stays as it was
    const char *hint;           // a chrome key: what to do next
};

// What the status label shows for each answer, and the hint beside it.
// clang-format off
constexpr std::array<OutcomeWords, 8> kOutcomeWords{{
    {InsertOutcome::StoreFailure, u"Can not add to DB.", "hintStoreFailure"},
    {InsertOutcome::Duplicate, u"Already Existed.", "hintDuplicate"},
    {InsertOutcome::Failure1, u"FAIL1", "hintWrongCode"},
    {InsertOutcome::Failure2, u"FAIL2", "hintRefusedField"},
    {InsertOutcome::TooFast, u"不能加太快", "hintTooFast"},
    {InsertOutcome::Added, u"已加入 Added", "hintAdded"},
    {InsertOutcome::DailyLimit, u"到達每天加入上限 \n Reached Daily Limit", "hintDailyLimit"},
    {InsertOutcome::None, u"", "hintUnknown"},
}};
// clang-format on

const OutcomeWords &wordsFor(InsertOutcome outcome)
{
    for (const OutcomeWords &row : kOutcomeWords)
        if (row.outcome == outcome)
            return row;
    // An outcome without a row gets the last one, so the None row has to stay at the end of the
    // table.
    return kOutcomeWords.back();
}

} // namespace

QString AddRentTyrantScript::statusText(InsertOutcome outcome) { return platform::toQString(wordsFor(outcome).status); }

QString AddRentTyrantScript::hintKey(InsertOutcome outcome) { return QLatin1String(wordsFor(outcome).hint); }

QString AddRentTyrantScript::failedRequestHintKey() { return QStringLiteral("hintUnreachable"); }

void AddRentTyrantScript::OnBackBtnClicked()
{
    // This flag is static and read by the list screen: while it is false, that screen keeps its
    // scroll position when it becomes visible.
    MainCanvasScript::NeedRefresh = false;
    platform::hide(AddRentTyrantCanvas);
    platform::show(IndexCanvas);
}

} // namespace registry
