import QtQuick
import Parvellan
import QtQuick.Controls.Basic
import "scroll.js" as Scroll

// What a text panel shows: its bar with the back button, and the running text beneath.
// Made once the first frame is up (the panels are closed at launch).
Item {
    id: body
    required property TextPanel panel
    readonly property alias backBtn: backBtn

    HeaderBar {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        visible: !body.panel.covered
        title: body.panel.title
        titleName: "PanelTitleLBL"
        IconButton {
            id: backBtn
            objectName: "BackBtn"
            text: Chrome.texts.back
            Accessible.name: Chrome.texts.backName
            onClicked: body.panel.back()
        }
    }
    Flickable {
        id: view
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: !body.panel.covered
        clip: true
        // Arrows and Page Up/Down scroll the text once Tab has reached it.
        activeFocusOnTab: true
        Keys.onPressed: (event) => { event.accepted = Scroll.byKey(view, event.key) }
        Accessible.role: Accessible.Pane
        Accessible.name: body.panel.title
        Accessible.focusable: true
        contentHeight: bodyText.implicitHeight + 2 * Theme.margin
        ScrollBar.vertical: ScrollBar {}
        Text {
            id: bodyText
            objectName: "PanelBodyLBL"
            width: Theme.contentWidth(view.width)
            x: (view.width - width) / 2
            y: Theme.margin
            // Laid out only once the panel is opened: long texts cost the launch otherwise.
            text: body.panel.visible ? body.panel.text.slice(body.panel.title.length + 1) : ""
            wrapMode: Text.Wrap
            color: Theme.ink
            font.pointSize: Theme.textSize
            lineHeight: 1.2
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Rectangle {
        anchors.fill: view
        visible: view.activeFocus
        color: "transparent"
        border.color: Theme.focusRing
        border.width: Theme.focusWidth
    }
}
