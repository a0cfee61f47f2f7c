import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Parvellan
import "scroll.js" as Scroll

// What the reading panel shows: the sign's name beside the back button, and its reading.
// Made once the first frame is up (the panel is closed at launch); the home screen's
// controller finds its labels then.
Item {
    id: body
    // The home screen's controller, whose handler the back button calls.
    required property IndexScript script
    // A full-screen ad covers the panel.
    property bool covered: false
    // Room kept free along the bottom, for the banner while it is shown.
    property real bannerReserve: 0
    // The birth year the reading was chosen by; empty when it was chosen as a sign.
    property string birthYear: ""
    readonly property alias backBtn: readingBackBtn

    // The title beside the back button, or beneath it when its longest word does not fit.
    GridLayout {
        id: readingHeader
        visible: !body.covered
        // In line with the text beneath it.
        width: Theme.contentWidth(body.width)
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 8 }
        columns: titleLBL.fitsBeside ? 2 : 1
        columnSpacing: Theme.gap
        rowSpacing: 0
        IconButton {
            id: readingBackBtn
            objectName: "BackBtn"
            ringColor: Theme.focusRing
            contentItem: Text {
                text: Chrome.texts.back
                color: Theme.accent
                font.pointSize: Theme.textSize
                verticalAlignment: Text.AlignVCenter
            }
            Accessible.name: Chrome.texts.backName
            onClicked: body.script.onBackBtnClicked()
        }
        HeadingText {
            id: titleLBL
            objectName: "TitleLBL"
            Layout.fillWidth: true
            beside: readingHeader.width - readingBackBtn.width - readingHeader.columnSpacing
            whole: readingHeader.width
            color: Theme.accent
            nominalSize: Theme.displaySize
        }
    }

    Flickable {
        id: readingView
        objectName: "ContentScrollView"
        visible: !body.covered
        // Arrows and Page Up/Down scroll the reading once Tab has reached it.
        activeFocusOnTab: true
        Keys.onPressed: (event) => { event.accepted = Scroll.byKey(readingView, event.key) }
        Accessible.role: Accessible.Pane
        Accessible.name: titleLBL.text
        Accessible.focusable: true
        anchors {
            left: parent.left; right: parent.right; top: readingHeader.bottom; bottom: parent.bottom
            topMargin: 4; bottomMargin: body.bannerReserve
        }
        clip: true
        contentWidth: width
        contentHeight: scrollerContent.implicitHeight + 2 * Theme.margin
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: ScrollBar { objectName: "ContentScrollbar" }

        ColumnLayout {
            id: scrollerContent
            objectName: "ScrollerContent"
            width: Theme.contentWidth(readingView.width)
            x: (readingView.width - width) / 2
            y: Theme.margin
            spacing: 4
            // Chosen by a birth year: the day that year's lunar year began, so that someone
            // born in January or February before it knows the sign is the year before's.
            Text {
                objectName: "LunarNewYearLBL"
                Layout.fillWidth: true
                visible: text.length > 0
                wrapMode: Text.Wrap
                color: Theme.ink
                font.pointSize: Theme.textSize
                font.bold: true
                text: LunarNewYear.sentence(body.birthYear, Chrome.texts.lunarNewYear)
                Accessible.role: Accessible.StaticText
                Accessible.name: text + " " + bornBefore.text
            }
            Text {
                id: bornBefore
                objectName: "BornBeforeLBL"
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.gap
                visible: body.birthYear.length > 0 && text.length > 0
                wrapMode: Text.Wrap
                color: Theme.inkSoft
                font.pointSize: Theme.smallSize
                text: Chrome.texts.bornBeforeNewYear
                Accessible.ignored: true
            }
            ReadingText { objectName: "GoodStarTitleLBL"; heading: true }
            ReadingText { objectName: "GoodStarContentLBL" }
            ReadingText { objectName: "BadStarTitleLBL"; heading: true }
            ReadingText { objectName: "BadStarContentLBL" }
            ReadingText { objectName: "GeneralTitleLBL"; heading: true }
            ReadingText { objectName: "GeneralContentLBL" }
            ReadingText { objectName: "WorkTitleLBL"; heading: true }
            ReadingText { objectName: "WorkContentLBL" }
            ReadingText { objectName: "WealthTitleLBL"; heading: true }
            ReadingText { objectName: "WealthContentLBL" }
            ReadingText { objectName: "LoveTitleLBL"; heading: true }
            ReadingText { objectName: "LoveContentLBL" }
            ReadingText { objectName: "HealthTitleLBL"; heading: true }
            ReadingText { objectName: "HealthContentLBL" }
            ReadingText { objectName: "SpecialTitleLBL"; heading: true }
            ReadingText { objectName: "SpecialContentLBL" }
        }
    }
    // The reading shows where the keyboard is while it scrolls by keys.
    Rectangle {
        anchors.fill: readingView
        visible: readingView.activeFocus
        color: "transparent"
        border.color: Theme.focusRing
        border.width: Theme.focusWidth
    }
}
