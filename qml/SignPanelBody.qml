import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Parvellan

// What the sign panel shows: its heading beside the back button, and the twelve signs.
// Made once the first frame is up (the panel is closed at launch).
Item {
    id: body
    // The home screen's controller, whose handlers the back button and the cards call.
    required property IndexScript script
    // Something above the panel covers it: a full-screen ad, or the reading.
    property bool covered: false
    readonly property alias backBtn: zodiacBackBtn

    // The title beside the back button, or beneath it when its longest word does not fit.
    GridLayout {
        id: signsHeader
        visible: !body.covered
        width: Theme.contentWidth(body.width)
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: Theme.margin }
        columns: signsTitle.fitsBeside ? 2 : 1
        columnSpacing: Theme.gap
        rowSpacing: 0
        IconButton {
            id: zodiacBackBtn
            objectName: "ZodiacBackBtn"
            ringColor: Theme.focusRing
            contentItem: Text {
                text: Chrome.texts.back
                color: Theme.accent
                font.pointSize: Theme.textSize
                verticalAlignment: Text.AlignVCenter
            }
            Accessible.name: Chrome.texts.backName
            onClicked: body.script.OnZodiacBackBtnClicked()
        }
        HeadingText {
            id: signsTitle
            Layout.fillWidth: true
            beside: signsHeader.width - zodiacBackBtn.width - signsHeader.columnSpacing
            whole: signsHeader.width
            text: Chrome.texts.chooseSign
            color: Theme.ink
            nominalSize: Theme.titleSize
        }
    }
    Flickable {
        id: signsView
        visible: !body.covered
        anchors { left: parent.left; right: parent.right; top: signsHeader.bottom; bottom: parent.bottom; topMargin: Theme.gap }
        clip: true
        contentWidth: width
        contentHeight: signGrid.implicitHeight + Theme.margin
        ScrollBar.vertical: ScrollBar {}

        SignGrid {
            id: signGrid
            script: body.script
            width: Theme.contentWidth(signsView.width)
            x: (signsView.width - width) / 2
        }
    }
}
