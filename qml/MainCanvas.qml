import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvellan
import "scroll.js" as Scroll

// The record list: a search, two filter controls, the entries, and the next-page notice
// that grows while the list is dragged past its bottom.
Rectangle {
    id: canvas
    objectName: "MainCanvas"
    // A full-screen ad is above it: out of reach until it closes.
    property bool covered: false

    visible: false
    color: Theme.paper
    // Touches must not fall through to the screen beneath.
    MouseArea { anchors.fill: parent }
    FocusHandover { target: canvas; first: backBtn }

    MainCanvasScript {
        id: script
        rowTemplate: rowComponent
    }
    Component {
        id: rowComponent
        TyrantRow {}
    }

    HeaderBar {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        z: 2
        visible: !canvas.covered
        titleName: "TitleLBL"
        titleAlignment: Text.AlignHCenter
        IconButton {
            id: backBtn
            objectName: "BackBtn"
            text: Chrome.texts.back
            Accessible.name: Chrome.texts.backName
            onClicked: script.OnBackBtnClicked()
        }
        trailing: IconButton {
            objectName: "ContactMeBtn"
            text: Chrome.texts.contact
            Accessible.name: Chrome.texts.contactName
            onClicked: script.OnContactMeBtnClicked()
        }
    }

    // The search and the filters side by side where there is room, so that a short landscape
    // screen keeps its height for the entries.
    GridLayout {
        id: controls
        visible: !canvas.covered
        width: Theme.contentWidth(canvas.width)
        anchors { horizontalCenter: parent.horizontalCenter; top: header.bottom; topMargin: Theme.margin }
        columns: width >= 520 ? 2 : 1
        rowSpacing: Theme.gap / 2
        columnSpacing: Theme.gap
        // The search button beside the field while the field still shows its whole hint.
        GridLayout {
            Layout.fillWidth: true
            columns: searchHint.width + searchField.leftPadding + searchField.rightPadding + columnSpacing
                     + refreshBtn.implicitWidth <= width ? 2 : 1
            rowSpacing: Theme.gap / 2
            columnSpacing: Theme.gap
            TextMetrics {
                id: searchHint
                font: searchField.font
                text: searchField.placeholderText
            }
            TextField {
                id: searchField
                objectName: "SearchField"
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                background: FieldBackground {}
                font.pointSize: Theme.textSize
                placeholderText: Chrome.texts.searchHint
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.name: Chrome.texts.search
                onTextChanged: script.onSearchFieldTyping(text)
                onAccepted: script.OnRefreshBtnClicked()
            }
            ActionButton {
                id: refreshBtn
                objectName: "RefreshBtn"
                Layout.fillWidth: parent.columns === 1
                Layout.preferredWidth: implicitWidth
                primary: true
                text: Chrome.texts.search
                onClicked: script.OnRefreshBtnClicked()
            }
        }
        // The two filter controls side by side, or one above the other where they do not fit.
        GridLayout {
            Layout.fillWidth: true
            columns: toggle.implicitWidth + columnSpacing + widestCategory.width + categoryDropdown.leftPadding
                     + categoryDropdown.rightPadding + 12 <= width ? 2 : 1
            TextMetrics {
                id: widestCategory
                font: categoryDropdown.font
                text: Chrome.texts.allCategories
            }
            rowSpacing: Theme.gap / 2
            columnSpacing: Theme.gap
            // The two filter controls only start the list over, newest first, with an empty
            // search; their captions say no more than that.
            Switch {
                id: toggle
                objectName: "GroupToggle"
                implicitHeight: Theme.touch
                font.pointSize: Theme.smallSize
                text: Chrome.texts.newest
                checked: true
                Accessible.name: text
                onToggled: script.OnTelegramTypeToggleValueChange(checked)
                // A screen reader's toggle is the user's, and reloads the list as a tap does.
                Accessible.onToggleAction: if (enabled) { toggle.toggle(); toggle.toggled() }
                Accessible.onPressAction: if (enabled) { toggle.toggle(); toggle.toggled() }
            }
            ChoiceBox {
                id: categoryDropdown
                objectName: "CategoryDropdown"
                Layout.fillWidth: true
                font.pointSize: Theme.smallSize
                // The service knows no categories (a list request carries no filter value), so
                // all entries is the one choice there is; choosing it again starts the list over.
                model: [Chrome.texts.allCategories]
                Accessible.name: Chrome.texts.category
                onActivated: (index) => script.OnTelegramCategoryDropDownValueChange(index)
            }
        }
    }

    Flickable {
        id: list
        objectName: "scrollView"
        anchors {
            left: parent.left; right: parent.right; top: controls.bottom; bottom: createBtn.top
            topMargin: Theme.gap / 2; bottomMargin: Theme.gap / 2
        }
        visible: !canvas.covered
        clip: true
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.DragAndOvershootBounds
        // Arrows and Page Up/Down scroll the entries once Tab has reached the list; going on
        // down from the bottom asks for the next page, as pulling past the bottom does.
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            const onwards = event.key === Qt.Key_Down || event.key === Qt.Key_PageDown || event.key === Qt.Key_End
            if (onwards && contentY >= bottomY() - 1) {
                pullPastBottom()
                event.accepted = true
                return
            }
            event.accepted = Scroll.byKey(list, event.key)
        }
        function bottomY() { return originY + Math.max(0, contentHeight - height) }
        // What a finger does to ask for more: past the bottom by more than the distance that
        // asks for the next page, then back. The controller sees only the list's movement.
        function pullPastBottom() {
            contentY = bottomY() + height * 0.15
            returnToBounds()
        }
        Accessible.role: Accessible.List
        Accessible.name: Chrome.texts.entries
        Accessible.focusable: true
        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            onPositionChanged: script.onScrolBarValueChange(position)
        }
        // Centred on wide screens; the controller moves the rows' column itself, so the
        // centring is this frame's.
        Item {
            // Rows keep a margin of their own on each side.
            width: Theme.contentWidth(list.width) + 2 * Theme.margin
            x: (list.width - width) / 2
            height: content.height
            Column {
                id: content
                objectName: "scrollContent"
                width: parent.width
                spacing: Theme.gap / 2
            }
        }
    }
    Rectangle {
        anchors.fill: list
        visible: list.activeFocus
        color: "transparent"
        border.color: Theme.focusRing
        border.width: Theme.focusWidth
    }

    Text {
        objectName: "NoResultLbl"
        anchors { left: list.left; right: list.right; top: list.top; topMargin: 3 * Theme.margin }
        visible: false
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.inkSoft
        font.pointSize: Theme.textSize
        // Decided when it appears: nothing for an empty search means an empty register, and
        // the first report is invited instead.
        property bool registerEmpty: false
        onVisibleChanged: if (visible) registerEmpty = searchField.text.length === 0
        text: registerEmpty ? Chrome.texts.emptyRegister : Chrome.texts.noMatches
        // Read out as soon as it appears, wherever the reader is.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        Accessible.ignored: canvas.covered
    }

    BusyIndicator {
        objectName: "ListBusy"
        anchors { horizontalCenter: list.horizontalCenter; top: list.top; topMargin: Theme.margin }
        running: script.busy
        visible: running && !canvas.covered
        Accessible.name: Chrome.texts.loading
    }

    Rectangle {
        id: nextPageLbl
        objectName: "LoadNextPageLbl"
        property alias text: nextPageCaption.text
        anchors { horizontalCenter: list.horizontalCenter; bottom: list.bottom; bottomMargin: Theme.gap }
        width: nextPageCaption.implicitWidth + 2 * Theme.margin
        height: nextPageCaption.implicitHeight + 16
        radius: height / 2
        color: Theme.ink
        opacity: 0.85
        scale: 0
        transformOrigin: Item.Bottom
        Text {
            id: nextPageCaption
            anchors.centerIn: parent
            color: Theme.accentInk
            font.pointSize: Theme.smallSize
            text: "Next Page"
        }
    }
    // A screen reader cannot drag the list: the next page is offered to it as a button where
    // the notice grows, and pressing it pulls the list as a finger does. It draws nothing,
    // leaves touches to the list, and is there only while a pull would ask for a page.
    Item {
        objectName: "NextPageBtn"
        anchors { horizontalCenter: list.horizontalCenter; bottom: list.bottom; bottomMargin: Theme.gap }
        width: Math.max(nextPageLbl.width, Theme.touch)
        height: Math.max(nextPageLbl.height, Theme.touch)
        visible: script.nextPageOnPull && !canvas.covered
        Accessible.role: Accessible.Button
        Accessible.name: Chrome.texts.nextPage
        Accessible.onPressAction: list.pullPastBottom()
    }

    ActionButton {
        id: createBtn
        objectName: "CreateBtn"
        visible: !canvas.covered
        width: Theme.contentWidth(canvas.width)
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: Theme.margin }
        primary: true
        text: Chrome.texts.reportShop
        onClicked: script.OnCreateBtnClicked()
    }
}
