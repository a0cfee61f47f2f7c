import QtQuick
import QtQuick.Templates as T
import Parvellan

// What a combo box shows of its choice: wrapped onto another line rather than cut.
Text {
    property T.ComboBox box: null
    text: box ? box.displayText : ""
    font: box ? box.font : Theme.body.font
    leftPadding: 6
    color: Theme.ink
    wrapMode: Text.Wrap
    verticalAlignment: Text.AlignVCenter
}
