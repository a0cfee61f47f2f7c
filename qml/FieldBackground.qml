import QtQuick
import Parvellan

// The frame of a text field or a combo box, in the theme: a red edge while it has focus.
Rectangle {
    property Item control: parent
    implicitWidth: 120
    implicitHeight: Theme.touch
    radius: 8
    color: Theme.card
    border.color: control && control.activeFocus ? Theme.accent : Theme.edge
    border.width: control && control.activeFocus ? 2 : 1
}
