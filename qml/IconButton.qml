import QtQuick
import Parvellan
import QtQuick.Templates as T

// A compact header button (back, language), still at least one finger wide.
T.ToolButton {
    id: control
    padding: 6
    spacing: 6
    implicitWidth: Math.max(Theme.touch, contentItem.implicitWidth + 16)
    implicitHeight: Math.max(Theme.touch, contentItem.implicitHeight + 8)
    font.pointSize: Theme.textSize
    // Most of these sit on the red bar; on paper the ring is dark.
    property color ringColor: Theme.focusRingOnAccent
    Accessible.name: text
    // A screen reader's press and the Return key do what a tap does (Space already does).
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    contentItem: Text {
        text: control.text
        font: control.font
        color: Theme.accentInk
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: control.down ? Qt.rgba(1, 1, 1, 0.25) : "transparent"
        FocusRing { shown: control.visualFocus; ringColor: control.ringColor }
    }
}
