import QtQuick
import Parvellan
import QtQuick.Controls

// One sign of the cycle: its character large, its English name beneath.
AbstractButton {
    id: control
    property string glyph
    property string name
    implicitWidth: 100
    implicitHeight: 104
    Accessible.name: glyph + " " + name
    Accessible.role: Accessible.Button
    // A screen reader's press and the Return key do what a tap does (Space already does).
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    background: Rectangle {
        radius: 14
        color: control.down ? Theme.line : Theme.card
        border.color: control.visualFocus ? Theme.focusRing : Theme.gold
        border.width: control.visualFocus ? Theme.focusWidth : 1
    }
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 2
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.glyph
                font.pixelSize: 52
                color: Theme.accent
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.name
                font.pixelSize: Theme.smallSize + 1
                color: Theme.inkSoft
            }
        }
    }
}
