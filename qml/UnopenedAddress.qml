import QtQuick
import Parvellan

// An address that nothing on the device could open (no browser, no mail program), shown so
// that it can be copied; said as soon as it appears. Gone while there is none.
Column {
    id: block
    property string address
    visible: address.length > 0
    spacing: 2
    Text {
        width: block.width
        wrapMode: Text.Wrap
        color: Theme.ink
        font.pointSize: Theme.smallSize
        text: Chrome.texts.nothingOpened
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text + " " + block.address
    }
    TextEdit {
        width: block.width
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        color: Theme.accent
        font.pointSize: Theme.textSize
        text: block.address
        Accessible.name: text
    }
}
