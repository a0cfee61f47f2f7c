import QtQuick
import Parvellan
import QtQuick.Controls.Basic

// One sign of the cycle: its character large, its English name beneath. Its size follows
// the text, so the character never spills out of the card.
AbstractButton {
    id: control
    property string glyph
    property string name
    padding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.name: glyph + " " + name
    Accessible.role: Accessible.Button
    // A screen reader's press and the Return key do what a tap does (Space already does).
    Accessible.onPressAction: if (enabled) clicked()
    // Arrows move through the grid of signs, as it is drawn.
    Keys.onPressed: (event) => { event.accepted = parent !== null && parent.moveFocus !== undefined && parent.moveFocus(control, event.key) }
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    background: Rectangle {
        radius: 14
        color: control.down ? Theme.line : Theme.card
        border.color: Theme.gold
        border.width: 1
        FocusRing { shown: control.visualFocus }
    }
    // Sized by its column, which stays centred when the button is made larger.
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Column {
            anchors.centerIn: parent
            spacing: 2
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.glyph
                font.pointSize: Theme.glyphSize
                color: Theme.accent
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.name
                font.pointSize: Theme.smallSize
                color: Theme.inkSoft
            }
        }
    }
}
