/*
 * Closes a text panel: created looks up IndexCanvas and the panel named by the subclass, and the
 * back button swaps them.
 */
#include "shell/PanelScripts.h"

#include "platform/Elements.h"

namespace shell {

TextPanelScript::TextPanelScript(const char *panelName, QObject *parent)
    : platform::Controller(parent), m_panelName(panelName)
{}

void TextPanelScript::created()
{
    IndexCanvas = layoutElement("IndexCanvas");
    Panel = layoutElement(m_panelName);
}

void TextPanelScript::OnBackBtnClicked()
{
    platform::show(IndexCanvas);
    platform::hide(Panel);
}

} // namespace shell
