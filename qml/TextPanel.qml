import QtQuick
import Parvellan
import QtQuick.Controls
import "scroll.js" as Scroll

// A full-screen panel of running text (privacy statement, terms of use).
Rectangle {
    id: panel
    // Running text whose first line is the panel's title.
    property string text
    readonly property string title: text.slice(0, Math.max(0, text.indexOf("\n")))
    // A full-screen ad is above it: out of reach until it closes.
    property bool covered: false
    signal back()

    visible: false
    color: Theme.paper
    MouseArea { anchors.fill: parent }
    FocusHandover { target: panel; first: backBtn }

    HeaderBar {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        visible: !panel.covered
        title: panel.title
        titleName: "PanelTitleLBL"
        IconButton {
            id: backBtn
            objectName: "BackBtn"
            text: Chrome.texts.back
            Accessible.name: Chrome.texts.backName
            onClicked: panel.back()
        }
    }
    Flickable {
        id: view
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: !panel.covered
        clip: true
        // Arrows and Page Up/Down scroll the text once Tab has reached it.
        activeFocusOnTab: true
        Keys.onPressed: (event) => { event.accepted = Scroll.byKey(view, event.key) }
        Accessible.role: Accessible.Pane
        Accessible.name: panel.title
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
            text: panel.visible ? panel.text.slice(panel.title.length + 1) : ""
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
