import QtQuick
import Parvellan
import QtQuick.Templates as T
import QtQuick.Layouts

// A full-width button with a finger-sized target; its caption doubles as the spoken name.
T.Button {
    id: control
    padding: 6
    horizontalPadding: padding + 2
    spacing: 6
    property bool primary: false
    // Taller when its caption wraps: a caption is never cut.
    implicitHeight: Math.max(Theme.touch + 4, implicitContentHeight + topPadding + bottomPadding)
    // A short caption ("搜尋") still leaves a finger-wide target.
    implicitWidth: Math.max(Theme.touch, implicitContentWidth + leftPadding + rightPadding)
    // Side by side in a row, buttons share the width equally.
    Layout.preferredWidth: 1
    font.pointSize: Theme.textSize
    topPadding: 8
    bottomPadding: 8
    Accessible.name: text
    // A screen reader's press and the Return key do what a tap does (Space already does).
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.primary ? Theme.accentInk : Theme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 10
        color: control.primary ? (control.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent)
                               : (control.down ? Theme.line : Theme.card)
        border.color: control.primary ? "transparent" : Theme.edge
        FocusRing { shown: control.visualFocus }
        opacity: control.enabled ? 1 : 0.5
    }
}
