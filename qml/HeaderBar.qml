import QtQuick
import Parvellan
import QtQuick.Layouts

// The red bar along the top of a screen or panel; children go into its row.
Rectangle {
    id: bar
    default property alias content: row.data
    implicitHeight: Theme.touch + 16
    color: Theme.accent
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4
    }
}
