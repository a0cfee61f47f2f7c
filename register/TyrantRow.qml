import QtQuick
import Parvellan

// One register entry in the list. The names are how the list's controller fills a copy.
// Texts come from other users, so they are never read as markup.
Item {
    id: row
    width: parent ? parent.width : 0
    height: body.implicitHeight + 2 * Theme.gap

    Rectangle {
        anchors { fill: parent; leftMargin: Theme.margin; rightMargin: Theme.margin }
        radius: 10
        color: Theme.card
        border.color: Theme.line
    }

    Column {
        id: body
        x: 2 * Theme.margin
        y: Theme.gap
        width: row.width - 4 * Theme.margin
        spacing: 4

        Item {
            width: parent.width
            height: Math.max(name.implicitHeight, year.implicitHeight)
            Text {
                id: name
                objectName: "TyrantName"
                width: parent.width - year.width - Theme.gap
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.ink
                font.pixelSize: Theme.textSize
                font.bold: true
            }
            Text {
                id: year
                objectName: "TyrantYear"
                anchors.right: parent.right
                textFormat: Text.PlainText
                color: Theme.inkSoft
                font.pixelSize: Theme.smallSize
            }
        }
        Text {
            objectName: "TyrantID"
            width: parent.width
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.accent
            font.pixelSize: Theme.smallSize
        }
        // The description is short enough (150 units at most) to show whole; the nesting
        // is how the controller finds it.
        Item {
            objectName: "TGDescriptionScrollView"
            width: parent.width
            height: viewport.height
            clip: true
            Item {
                id: viewport
                objectName: "Viewport"
                width: parent.width
                height: content.height
                Item {
                    id: content
                    objectName: "Content"
                    width: parent.width
                    height: event.implicitHeight
                    Text {
                        id: event
                        objectName: "TyrantEvent"
                        width: parent.width
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.ink
                        font.pixelSize: Theme.smallSize
                    }
                }
            }
        }
    }
}
