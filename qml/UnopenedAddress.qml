import QtQuick
import Parvellan

// An address that nothing on the device could open (no browser, no mail program), shown so
// that it can be copied; said as soon as it appears. Gone while there is none.
Item {
    id: block
    property string address
    // Seldom needed: its texts are made the first time there is an address to show, before
    // it shows itself, so that it appears as it always did.
    property Item shown: null
    onAddressChanged: {
        if (address.length > 0 && shown === null)
            shown = content.createObject(block, { width: Qt.binding(() => block.width),
                                                  address: Qt.binding(() => block.address) })
    }
    visible: address.length > 0 && shown !== null
    implicitHeight: shown ? shown.implicitHeight : 0

    Component {
        id: content
        Column {
            id: lines
            property string address
            spacing: 2
            Text {
                width: lines.width
                wrapMode: Text.Wrap
                color: Theme.ink
                font.pointSize: Theme.smallSize
                text: Chrome.texts.nothingOpened
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text + " " + lines.address
            }
            TextEdit {
                width: lines.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.accent
                font.pointSize: Theme.textSize
                text: lines.address
                Accessible.name: text
            }
        }
    }
}
