import QtQuick
import QtQuick.Controls.Basic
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
    // An entry is open over the list, which stays as it was beneath.
    readonly property bool reading: entryPanel.visible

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

    // On a short screen (a phone on its side, larger text) the bar, the search and the report
    // button would leave the entries a sliver: there they move into the entries' own scroll,
    // above the first entry, and go up with the entries, which then have the whole screen.
    readonly property real fixedHeight: header.implicitHeight + Theme.margin + controls.implicitHeight
                                        + createBtn.implicitHeight + Theme.margin + Theme.gap
    readonly property bool compact: height > 0 && fixedHeight > 0.4 * height
    // Where the bar, the search and the report button stand: in the scroll when compact.
    readonly property Item topHolder: compact ? page : canvas
    // Moved, they keep their place in the order a reader and Tab go through the screen:
    // before the entries, the report button after them where it stands beneath them.
    // (Each time one of them has moved: their parents are bindings of their own.)
    function restack() {
        if (!header || !controls || !createBtn)
            return // being taken down
        ItemOrder.placeBefore(header, header.parent === page ? failure : list)
        ItemOrder.placeAfter(controls, header)
        ItemOrder.placeAfter(createBtn, createBtn.parent === page ? controls : list)
    }
    // The top block's height in the entries' scroll.
    readonly property real topBlock: header.height + Theme.margin + controls.height + Theme.gap
                                     + createBtn.height + Theme.gap / 2

    HeaderBar {
        id: header
        parent: canvas.topHolder
        onParentChanged: canvas.restack()
        x: 0
        y: 0
        width: canvas.width
        z: 2
        visible: !canvas.covered && !canvas.reading
        titleName: "TitleLBL"
        titleAlignment: Text.AlignHCenter
        // On a very narrow screen with large text the two buttons take a smaller size
        // rather than lie over each other.
        TextMetrics { id: barWords; font.pointSize: Theme.textSize; text: Chrome.texts.back + Chrome.texts.contact }
        readonly property bool tight: barWords.width + 2 * 16 + 2 * pad + spacing > width
        IconButton {
            id: backBtn
            objectName: "BackBtn"
            font.pointSize: header.tight ? Theme.smallSize : Theme.textSize
            text: Chrome.texts.back
            Accessible.name: Chrome.texts.backName
            onClicked: script.OnBackBtnClicked()
        }
        trailing: IconButton {
            objectName: "ContactMeBtn"
            font.pointSize: header.tight ? Theme.smallSize : Theme.textSize
            text: Chrome.texts.contact
            Accessible.name: Chrome.texts.contactName
            onClicked: script.OnContactMeBtnClicked()
        }
    }

    // The search and the filters side by side where there is room, so that a short landscape
    // screen keeps its height for the entries.
    GridLayout {
        id: controls
        parent: canvas.topHolder
        onParentChanged: canvas.restack()
        visible: !canvas.covered && !canvas.reading
        z: 2
        width: Theme.contentWidth(canvas.width)
        x: (canvas.width - width) / 2
        y: header.y + header.height + Theme.margin
        // Side by side where both halves get the room they need.
        columns: searchRow.need + columnSpacing + filterRow.need <= width ? 2 : 1
        rowSpacing: Theme.gap / 2
        columnSpacing: Theme.gap
        // The search button beside the field while the field still shows its whole hint.
        GridLayout {
            id: searchRow
            readonly property real need: searchHint.width + searchField.leftPadding + searchField.rightPadding
                                         + columnSpacing + refreshBtn.implicitWidth + 12
            Layout.fillWidth: true
            Layout.minimumWidth: controls.columns > 1 ? need : 0
            columns: need <= width ? 2 : 1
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
                inputMethodHints: Qt.ImhNoPredictiveText // qmllint disable type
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
            id: filterRow
            readonly property real need: toggle.implicitWidth + columnSpacing + widestCategory.width
                                         + categoryDropdown.leftPadding + categoryDropdown.rightPadding + 12
            Layout.fillWidth: true
            Layout.minimumWidth: controls.columns > 1 ? need : 0
            columns: need <= width ? 2 : 1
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
        anchors { left: parent.left; right: parent.right }
        y: canvas.compact ? 0 : controls.y + controls.height + Theme.gap / 2
        height: (canvas.compact ? canvas.height : createBtn.y - Theme.gap / 2) - y
        visible: !canvas.covered && !canvas.reading
        clip: true
        contentWidth: width
        contentHeight: page.height
        boundsBehavior: Flickable.DragAndOvershootBounds
        // Arrows and Page Up/Down scroll the entries once Tab has reached the list; going on
        // down from the bottom asks for the next page, as pulling past the bottom does.
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            // Return opens the first entry in sight.
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                const top = mapToItem(content, width / 2, Theme.gap)
                const row = content.childAt(top.x, Math.max(0, top.y))
                if (row)
                    entryPanel.open(row)
                event.accepted = row !== null
                return
            }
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
        Accessible.description: script.busy ? Chrome.texts.loading : ""
        Accessible.focusable: true
        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            onPositionChanged: script.onScrolBarValueChange(position)
        }
        // Centred on wide screens; the controller moves the rows' column itself, so the
        // centring is this frame's. Above the rows: the top block's room while it scrolls
        // with them, a failed first page's notice and the no-result notice; beneath them, a
        // failed next page's notice and the end of the list.
        Item {
            id: page
            width: list.width
            readonly property real head: canvas.compact ? canvas.topBlock : 0
            readonly property real start: head + (contactAddress.visible ? contactAddress.height + Theme.gap : 0)
            readonly property real inner: Theme.contentWidth(list.width)
            readonly property bool failed: script.failure !== MainCanvasScript.None
            readonly property real failureRoom: failed ? failure.height + Theme.gap : 0
            height: endLbl.y + (endLbl.visible ? endLbl.height + Theme.gap : 0)

            // Nothing on the device opened the contact link: its address, to be copied.
            UnopenedAddress {
                id: contactAddress
                objectName: "UnopenedAddressLBL"
                x: (page.width - width) / 2
                y: page.head + Theme.gap / 2
                width: page.inner
                address: script.unopenedAddress
            }

            Column {
                id: failure
                visible: page.failed
                x: (page.width - width) / 2
                y: script.failedFirstPage ? page.start + Theme.gap / 2
                                          : rowsFrame.y + rowsFrame.height + Theme.gap / 2
                width: page.inner
                spacing: 4
                Text {
                    objectName: "ListFailureLbl"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.accent
                    font.pointSize: Theme.textSize
                    font.bold: true
                    text: script.failure === MainCanvasScript.Busy ? Chrome.texts.listBusy : Chrome.texts.listUnreachable
                    // Read out as soon as it appears, with what to do about it.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text + " " + failureHint.text
                    Accessible.ignored: canvas.covered
                }
                Text {
                    id: failureHint
                    objectName: "ListFailureHintLbl"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.ink
                    font.pointSize: Theme.smallSize
                    text: script.failure === MainCanvasScript.Busy ? Chrome.texts.listBusyHint
                                                                   : Chrome.texts.listUnreachableHint
                    Accessible.ignored: true
                }
                Item { width: 1; height: 4 }
                ActionButton {
                    objectName: "ListRetryBtn"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, Math.max(implicitWidth, 12 * Theme.lineHeight))
                    primary: true
                    text: Chrome.texts.retry
                    onClicked: script.retry()
                }
            }

            Text {
                id: noResult
                objectName: "NoResultLbl"
                x: (page.width - width) / 2
                y: page.start + (script.failedFirstPage ? page.failureRoom : 0)
                width: page.inner
                visible: false
                topPadding: 2 * Theme.margin
                bottomPadding: Theme.margin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.inkSoft
                font.pointSize: Theme.textSize
                // Decided when it appears: nothing for an empty search means an empty
                // register, and the first report is invited instead.
                property bool registerEmpty: false
                onVisibleChanged: if (visible) registerEmpty = searchField.text.length === 0
                text: registerEmpty ? Chrome.texts.emptyRegister : Chrome.texts.noMatches
                // Read out as soon as it appears, wherever the reader is.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
                Accessible.ignored: canvas.covered
            }

            Item {
                id: rowsFrame
                // Rows keep a margin of their own on each side.
                width: page.inner + 2 * Theme.margin
                x: (page.width - width) / 2
                y: noResult.y + (noResult.visible ? noResult.height : 0)
                height: content.height
                // A tap on an entry opens it whole; a drag still moves the list.
                MouseArea {
                    anchors.fill: parent
                    onClicked: (mouse) => {
                        const at = mapToItem(content, mouse.x, mouse.y)
                        const row = content.childAt(at.x, at.y)
                        if (row)
                            entryPanel.open(row)
                    }
                }
                Column {
                    id: content
                    objectName: "scrollContent"
                    width: parent.width
                    spacing: Theme.gap / 2
                    // A reader's press on a row opens it, as a tap does.
                    function openEntry(row) { entryPanel.open(row) }
                }
            }

            Text {
                id: endLbl
                objectName: "ListEndLbl"
                x: (page.width - width) / 2
                y: rowsFrame.y + rowsFrame.height + Theme.gap / 2
                   + (page.failed && !script.failedFirstPage ? page.failureRoom : 0)
                width: page.inner
                visible: script.endReached && content.children.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.inkSoft
                font.pointSize: Theme.smallSize
                text: Chrome.texts.endOfList
                // Said when the last page turns out to have been shown.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
                Accessible.ignored: canvas.covered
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

    BusyIndicator {
        objectName: "ListBusy"
        anchors.horizontalCenter: list.horizontalCenter
        // At the top of the entries, or of the screen once they have gone up.
        y: list.y + Math.max(Theme.margin, rowsFrame.y - (list.contentY - list.originY) + Theme.margin)
        z: 3
        running: script.busy
        visible: running && !canvas.covered && !canvas.reading
        Accessible.role: Accessible.ProgressBar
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
        visible: script.nextPageOnPull && !canvas.covered && !canvas.reading
        Accessible.role: Accessible.Button
        Accessible.name: Chrome.texts.nextPage
        Accessible.onPressAction: list.pullPastBottom()
    }

    ActionButton {
        id: createBtn
        objectName: "CreateBtn"
        parent: canvas.topHolder
        onParentChanged: canvas.restack()
        visible: !canvas.covered && !canvas.reading
        z: 2
        width: Theme.contentWidth(canvas.width)
        x: (canvas.width - width) / 2
        y: canvas.compact ? controls.y + controls.height + Theme.gap : canvas.height - height - Theme.margin
        primary: true
        text: Chrome.texts.reportShop
        onClicked: script.OnCreateBtnClicked()
    }

    // One entry read whole, over the list: all of its description, its year, its identifier
    // masked as in the list and the day it was reported. Back returns to the list as it was.
    Rectangle {
        id: entryPanel
        objectName: "EntryPanel"
        property var entry: ({})
        anchors.fill: parent
        z: 5
        visible: false
        color: Theme.paper
        MouseArea { anchors.fill: parent }
        FocusHandover { target: entryPanel; first: entryBackBtn; fallback: list }
        function open(row) {
            const found = script.entryOf(row)
            if (Object.keys(found).length === 0)
                return
            entry = found
            entryView.contentY = 0
            visible = true
        }

        HeaderBar {
            id: entryHeader
            anchors { left: parent.left; right: parent.right; top: parent.top }
            visible: !canvas.covered
            title: Chrome.texts.entryTitle
            IconButton {
                id: entryBackBtn
                objectName: "EntryBackBtn"
                text: Chrome.texts.back
                Accessible.name: Chrome.texts.backName
                onClicked: entryPanel.visible = false
            }
            trailing: Item { implicitWidth: Theme.touch; implicitHeight: Theme.touch }
        }
        Flickable {
            id: entryView
            visible: !canvas.covered
            anchors { left: parent.left; right: parent.right; top: entryHeader.bottom; bottom: parent.bottom }
            clip: true
            contentWidth: width
            contentHeight: entryColumn.implicitHeight + 2 * Theme.margin
            ScrollBar.vertical: ScrollBar {}
            // Texts come from other users: never read as markup.
            ColumnLayout {
                id: entryColumn
                width: Theme.contentWidth(entryView.width)
                x: (entryView.width - width) / 2
                y: Theme.margin
                spacing: 4
                Text {
                    objectName: "EntryNameLBL"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.ink
                    font.pointSize: Theme.bigSize
                    font.bold: true
                    text: entryPanel.entry.name || ""
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                component Fact: Text {
                    property string caption
                    property string value
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    color: Theme.ink
                    font.pointSize: Theme.smallSize
                    text: caption + (Chrome.chinese ? "：" : ": ") + value
                    Accessible.name: caption + " " + value
                }
                Fact { objectName: "EntryIDLBL"; caption: Chrome.texts.entryIdentifier; value: entryPanel.entry.identifier || ""; color: Theme.accent }
                Fact { objectName: "EntryYearLBL"; caption: Chrome.texts.year; value: entryPanel.entry.year || "" }
                Fact { objectName: "EntryDateLBL"; caption: Chrome.texts.entryReported; value: entryPanel.entry.date || "" }
                Text {
                    objectName: "EntryEventLBL"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.gap
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.ink
                    font.pointSize: Theme.textSize
                    lineHeight: 1.2
                    text: entryPanel.entry.event || ""
                    Accessible.name: text
                }
            }
        }
    }
}
