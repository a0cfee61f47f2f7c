import QtQuick
import Parvellan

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
    FocusHandover { target: panel; first: (body.item as TextPanelBody)?.backBtn ?? null }

    // Closed at launch: its bar and text are made once the first frame is up.
    Later {
        id: body
        anchors.fill: parent
        properties: ({ panel: panel, width: Qt.binding(() => body.width), height: Qt.binding(() => body.height) })
        source: "TextPanelBody.qml"
    }
}
