import QtQuick
import Parvellan
import QtQuick.Controls
import QtQuick.Layouts

// A full-screen panel of running text (privacy statement, terms of use).
Rectangle {
    id: panel
    // Running text whose first line is the panel's title.
    property string text
    readonly property string title: text.slice(0, Math.max(0, text.indexOf("\n")))
    signal back()

    visible: false
    color: Theme.paper
    MouseArea { anchors.fill: parent }

    HeaderBar {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: panel.title
        titleName: "PanelTitleLBL"
        IconButton {
            objectName: "BackBtn"
            text: Chrome.texts.back
            Accessible.name: Chrome.texts.backName
            onClicked: panel.back()
        }
    }
    Flickable {
        id: view
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        clip: true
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
}
