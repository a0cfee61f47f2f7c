#include "shell/PanelScripts.h"

#include "platform/Elements.h"

namespace shell {

void PrivacyScript::created()
{
    IndexCanvas = layoutElement("IndexCanvas");
    PrivacyPanel = layoutElement("PrivacyPanel");
}

void PrivacyScript::OnBackBtnClicked()
{
    platform::show(IndexCanvas);
    platform::hide(PrivacyPanel);
}

void TermsScript::created()
{
    IndexCanvas = layoutElement("IndexCanvas");
    TermsPanel = layoutElement("TermsPanel");
}

void TermsScript::OnBackBtnClicked()
{
    platform::show(IndexCanvas);
    platform::hide(TermsPanel);
}

} // namespace shell
