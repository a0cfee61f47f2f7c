import QtQuick
import Parvellan

// One register entry in the list. The names are how the list's controller fills a copy.
// Texts come from other users, so they are never read as markup.
//
// Up to 1000 of these live at once and a page of them is made in one go, so the row holds
// no bindings of its own but the text sizes (they follow the platform's font size): its
// layout places the texts and sizes the row, and its colours are written out. The values are
// Theme's: margin 16, gap 12, card, edge, ink, inkSoft, accent. Its texts are lean ones:
// each takes the size its text needs, and draws it only while the row is near the list's view.
Rectangle {
    id: row
    // A square card: rounded corners would cost every row a cached image of its own in
    // the software renderer (about 7 kB each). Its edge sets it off the paper at 3:1.
    color: "#ffffff"
    border.color: "#857462"
    border.width: 1
    // One item of the list for a screen reader; its layout names it after its texts.
    Accessible.role: Accessible.ListItem
    // Opened whole by the list, as a tap opens it; the list is a plain item of its screen
    // with a function of its own, which no type describes to qmllint.
    Accessible.onPressAction: if (parent) parent.openEntry(row) // qmllint disable type

    EntryCardLayout {
        inset: 16
        padding: 12
        spacing: 4
    }

    LeanText {
        objectName: "TyrantName"
        wrapMode: LeanText.Wrap
        color: "#2b2118"
        font.pointSize: Theme.textSize
        font.bold: true
    }
    LeanText {
        objectName: "TyrantYear"
        color: "#54453a"
        font.pointSize: Theme.smallSize
    }
    LeanText {
        objectName: "TyrantID"
        wrapMode: LeanText.WrapAnywhere
        color: "#b3261e"
        font.pointSize: Theme.smallSize
    }
    // The description is short enough (150 units at most) to show whole; the nesting is
    // how the controller finds it.
    Item {
        objectName: "TGDescriptionScrollView"
        Item {
            objectName: "Viewport"
            Item {
                objectName: "Content"
                LeanText {
                    objectName: "TyrantEvent"
                    wrapMode: LeanText.Wrap
                    color: "#2b2118"
                    font.pointSize: Theme.smallSize
                }
            }
        }
    }
}
