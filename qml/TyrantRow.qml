import QtQuick
import Parvellan

// One register entry in the list. The names are how the list's controller fills a copy.
// Texts come from other users, so they are never read as markup.
//
// Up to 1000 of these live at once and a page of them is made in one go, so the row is
// flat (anchors only, nothing waiting for a layout pass) and its spacings and colours are
// written out: each Theme lookup would be one more binding to run for every row. The
// values are Theme's: margin 16, gap 12, card, edge, ink, inkSoft, accent. Only the text sizes
// are looked up, as they follow the platform's font size.
Rectangle {
    id: row
    x: 16
    width: parent ? parent.width - 32 : 0
    height: description.y + description.height + 12
    // A square card: rounded corners would cost every row a cached image of its own in
    // the software renderer (about 7 kB each). Its edge sets it off the paper at 3:1.
    color: "#ffffff"
    border.color: "#857462"
    border.width: 1
    // One item of the list for a screen reader, read as a sighted user reads the card.
    Accessible.role: Accessible.ListItem
    // Qt 6.4's qmllint types an array literal as a list without JavaScript's methods.
    Accessible.name: [name.text, year.text, identifier.text, event.text].filter(t => t.length > 0).join(", ") // qmllint disable type
    // Opened whole by the list, as a tap opens it; the list is a plain item of its screen
    // with a function of its own, which no type describes to qmllint.
    Accessible.onPressAction: if (parent) parent.openEntry(row) // qmllint disable type

    Text {
        id: name
        objectName: "TyrantName"
        anchors { left: parent.left; right: year.left; top: parent.top; margins: 12 }
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "#2b2118"
        font.pointSize: Theme.textSize
        font.bold: true
    }
    Text {
        id: year
        objectName: "TyrantYear"
        anchors { right: parent.right; top: parent.top; margins: 12 }
        textFormat: Text.PlainText
        color: "#54453a"
        font.pointSize: Theme.smallSize
    }
    Text {
        id: identifier
        objectName: "TyrantID"
        anchors { left: parent.left; right: parent.right; top: name.bottom; leftMargin: 12; rightMargin: 12; topMargin: 4 }
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        color: "#b3261e"
        font.pointSize: Theme.smallSize
    }
    // The description is short enough (150 units at most) to show whole; the nesting is
    // how the controller finds it.
    Item {
        id: description
        objectName: "TGDescriptionScrollView"
        anchors { left: parent.left; right: parent.right; top: identifier.bottom; leftMargin: 12; rightMargin: 12; topMargin: 4 }
        height: event.implicitHeight
        Item {
            objectName: "Viewport"
            Item {
                objectName: "Content"
                Text {
                    id: event
                    objectName: "TyrantEvent"
                    width: description.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#2b2118"
                    font.pointSize: Theme.smallSize
                }
            }
        }
    }
}
