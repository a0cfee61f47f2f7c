import QtQuick
import Parvellan

// The theme's keyboard focus ring around a control: drawn just outside its background (the
// parent) with a gap, so that it stands apart from the control's own colours and edges.
Rectangle {
    property bool shown: false
    property color ringColor: Theme.focusRing
    readonly property real gap: 2

    objectName: "FocusRing"
    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: ((parent as Rectangle)?.radius ?? 0) + gap + border.width
    visible: shown
    color: "transparent"
    border.color: ringColor
    border.width: Theme.focusWidth
}
