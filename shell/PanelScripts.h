#pragma once
// Controllers of the two text panels of the home screen. Their texts come from the layout;
// the controllers only close them again.

#include "platform/Controller.h"

namespace shell {

class PrivacyScript : public platform::Controller
{
    Q_OBJECT
    QML_ELEMENT

public:
    using platform::Controller::Controller;
    Q_INVOKABLE void OnBackBtnClicked();

protected:
    void created() override;

private:
    QQuickItem *IndexCanvas = nullptr;
    QQuickItem *PrivacyPanel = nullptr;
};

class TermsScript : public platform::Controller
{
    Q_OBJECT
    QML_ELEMENT

public:
    using platform::Controller::Controller;
    Q_INVOKABLE void OnBackBtnClicked();

protected:
    void created() override;

private:
    QQuickItem *IndexCanvas = nullptr;
    QQuickItem *TermsPanel = nullptr;
};

} // namespace shell
