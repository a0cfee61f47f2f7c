import QtQuick
import QtQuick.Controls.Basic
import Parvellan

// What a combo box shows of its choice: wrapped onto another line rather than cut.
Text {
    property ComboBox box: null
    text: box ? box.displayText : ""
    font: box ? box.font : Theme.body.font
    leftPadding: 6
    color: Theme.ink
    wrapMode: Text.Wrap
    verticalAlignment: Text.AlignVCenter
}
