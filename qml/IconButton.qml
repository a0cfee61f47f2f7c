import QtQuick
import Parvellan
import QtQuick.Controls

// A compact header button (back, language), still at least one finger wide.
ToolButton {
    id: control
    implicitWidth: Math.max(Theme.touch, contentItem.implicitWidth + 16)
    implicitHeight: Math.max(Theme.touch, contentItem.implicitHeight + 8)
    font.pointSize: Theme.textSize
    Accessible.name: text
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
    }
}
