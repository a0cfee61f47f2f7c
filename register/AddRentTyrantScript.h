#pragma once
// Controller of the report form: filters the texts as they are typed, validates them, asks
// for confirmation and submits a new register entry.

#include "platform/Controller.h"
#include "platform/HttpClient.h"
#include "register/Protocol.h"

#include <QtQml/qqmlregistration.h>

#include <memory>

namespace registry {

// A text's length rule as the layout reads it, in characters: `script.nameRule.min`.
class LengthRuleView
{
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(int min MEMBER min CONSTANT)
    Q_PROPERTY(int max MEMBER max CONSTANT)

public:
    int min = 0;
    int max = 0;
};

class AddRentTyrantScript : public platform::Controller
{
    Q_OBJECT
    QML_ELEMENT
    // What to do next after the last outcome: the key of a chrome text, which the layout
    // shows in the language shown beside the status; empty before the first outcome.
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
    // The length rules of the three texts, for the layout to say beside a faulty field.
    Q_PROPERTY(registry::LengthRuleView nameRule READ nameRule CONSTANT)
    Q_PROPERTY(registry::LengthRuleView idRule READ idRule CONSTANT)
    Q_PROPERTY(registry::LengthRuleView eventRule READ eventRule CONSTANT)

public:
    using platform::Controller::Controller;
    ~AddRentTyrantScript() override;

    // Opens the form from the home screen.
    Q_INVOKABLE void Open();

    Q_INVOKABLE void onAddBtnClicked();
    Q_INVOKABLE void onCancelBtnClicked();
    Q_INVOKABLE void InsertTrantDetail();
    Q_INVOKABLE void onTyrantNameInputTyping(const QString &text = {});
    Q_INVOKABLE void onTyrantIDInputTyping(const QString &text = {});
    Q_INVOKABLE void onTyrantEVENTInputTyping(const QString &text = {});
    Q_INVOKABLE void OnBackBtnClicked();

    // The status text shown for an outcome; empty for no outcome (the label stays as it is).
    static QString statusText(InsertOutcome outcome);
    // The hint's chrome key for an outcome, and for a request that failed.
    static QString hintKey(InsertOutcome outcome);
    static QString failedRequestHintKey();

    QString hint() const { return m_hint; }
    static LengthRuleView nameRule();
    static LengthRuleView idRule();
    static LengthRuleView eventRule();

signals:
    void hintChanged();
    // A submission's answer has been shown and the confirmation closed.
    void outcomeShown();

protected:
    void created() override;
    void started() override;
    void becameVisible() override;

private:
    bool CheckInput();
    platform::Routine insertTrantDetail(std::unique_ptr<platform::HttpRequest> request);
    void showStatus(const QString &status, const QString &hintKey);

    QString DN;
    QString PassCode;

    QQuickItem *AddRentTyrantCanvas = nullptr;
    QQuickItem *IndexCanvas = nullptr;
    QQuickItem *TyrantNameInput = nullptr;
    QQuickItem *TyrantIDInput = nullptr;
    QQuickItem *TyrantEventInput = nullptr;
    QQuickItem *TyrantYearDropdown = nullptr;
    QQuickItem *TyrantNameErrorLBL = nullptr;
    QQuickItem *TyrantIDErrorLBL = nullptr;
    QQuickItem *TyrantEventErrorLBL = nullptr;
    QQuickItem *ADDTyrantStatusLBL = nullptr;
    QQuickItem *TitleLBL = nullptr;
    QQuickItem *AddBtnLBL = nullptr;
    QQuickItem *ConfirmPanel = nullptr;
    QQuickItem *AddBtn = nullptr;

    bool m_typing = false;
    QString m_hint;
};

} // namespace registry
