#pragma once
// Controllers of the two text panels of the home screen. Their texts come from the layout;
// the controllers only close them again, leaving the home screen shown.

#include "platform/Controller.h"

namespace shell {

class TextPanelScript : public platform::Controller
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    Q_INVOKABLE void OnBackBtnClicked();

protected:
    TextPanelScript(const char *panelName, QObject *parent);
    void created() override;

private:
    const char *m_panelName;
    QQuickItem *IndexCanvas = nullptr;
    QQuickItem *Panel = nullptr;
};

// Named in full: the QML type tools resolve a base class only by its qualified name.
class PrivacyScript : public shell::TextPanelScript
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PrivacyScript(QObject *parent = nullptr) : TextPanelScript("PrivacyPanel", parent) {}
};

class TermsScript : public shell::TextPanelScript
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TermsScript(QObject *parent = nullptr) : TextPanelScript("TermsPanel", parent) {}
};

} // namespace shell
