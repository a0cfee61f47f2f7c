import QtQuick
import Parvellan

// The red bar along the top of a screen or panel: buttons at its start (the default
// children) and end (`trailing`), and its title between them while the title fits there on
// one line; when it does not (a narrow screen, large text), the title takes a line of its own
// beneath the buttons, so nothing overlaps and nothing is cut.
Rectangle {
    id: bar
    default property alias leading: lead.data
    property alias trailing: trail.data
    property alias title: titleText.text
    property alias titleName: titleText.objectName
    property alias titleAlignment: titleText.horizontalAlignment
    property alias titleItem: titleText

    readonly property real rowHeight: Math.max(Theme.touch, lead.implicitHeight, trail.implicitHeight)
    readonly property real between: width - 2 * pad - lead.implicitWidth - trail.implicitWidth - 2 * spacing
    // A bar without leading buttons wraps its title beside the trailing ones instead.
    readonly property bool stacked: lead.children.length > 0 && titleText.implicitWidth > between
    readonly property real pad: 8
    readonly property real spacing: 4

    implicitHeight: stacked ? pad + rowHeight + titleText.height + pad
                            : Math.max(rowHeight, titleText.height) + 2 * pad
    color: Theme.accent

    // The buttons' line: the bar's middle, or its first line when the title is beneath.
    readonly property real buttonsMiddle: stacked ? pad + rowHeight / 2 : height / 2
    Row {
        id: lead
        x: bar.pad
        y: bar.buttonsMiddle - height / 2
        spacing: bar.spacing
    }
    // Declared between the two rows: a screen reader reads the bar in this order.
    Text {
        id: titleText
        x: bar.stacked ? bar.pad + bar.spacing : lead.x + lead.implicitWidth + bar.spacing
        y: bar.stacked ? bar.pad + bar.rowHeight : (bar.height - height) / 2
        width: bar.stacked ? bar.width - 2 * (bar.pad + bar.spacing) : bar.between
        wrapMode: Text.Wrap
        color: Theme.accentInk
        // The body's size in bold, as the bar's captions: no font of its own to load at launch.
        font.pointSize: Theme.textSize
        font.bold: true
        bottomPadding: bar.stacked ? 4 : 0
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Row {
        id: trail
        x: bar.width - bar.pad - width
        y: bar.buttonsMiddle - height / 2
        spacing: bar.spacing
    }
}
