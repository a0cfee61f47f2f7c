import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvellan

// The report form: shop name, identifier, description and year, a confirmation panel, and
// the outcome of the last submission.
Rectangle {
    id: form
    objectName: "AddRentTyrantCanvas"
    // A full-screen ad is above it: out of reach until it closes.
    property bool covered: false
    // While the confirmation is asked, only it can be reached.
    readonly property bool confirming: confirmPanel.visible

    visible: false
    color: Theme.paper
    MouseArea { anchors.fill: parent }
    FocusHandover { target: form; first: backBtn }

    AddRentTyrantScript { id: script }

    HeaderBar {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        z: 2
        visible: !form.covered && !form.confirming
        titleName: "TitleLBL"
        titleAlignment: Text.AlignHCenter
        IconButton {
            id: backBtn
            objectName: "BackBtn"
            text: Chrome.texts.back
            Accessible.name: Chrome.texts.backName
            onClicked: script.OnBackBtnClicked()
        }
        // Balances the back button, so that the title sits in the middle.
        trailing: Item { implicitWidth: Theme.touch; implicitHeight: Theme.touch }
    }

    component Caption: RowLayout {
        property alias text: caption.text
        property alias captionName: caption.objectName
        property alias errorName: mark.objectName
        readonly property bool invalid: mark.text.length > 0
        Layout.fillWidth: true
        Layout.topMargin: Theme.gap / 2
        Text {
            id: caption
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.inkSoft
            font.pointSize: Theme.smallSize
        }
        // The error mark of the field below: "*" while its text is not acceptable.
        Text {
            id: mark
            color: Theme.accent
            font.pointSize: Theme.titleSize
            font.bold: true
            // The field itself says it is not acceptable; a lone "*" would mean nothing.
            Accessible.ignored: true
        }
    }

    Flickable {
        id: formView
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: !form.covered && !form.confirming
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * Theme.margin
        ColumnLayout {
            id: column
            width: Theme.contentWidth(formView.width)
            x: (formView.width - width) / 2
            y: Theme.margin
            spacing: 4

            Caption {
                id: nameCaption
                captionName: "TyrantNameLBL"
                errorName: "TyrantNameErrorLBL"
                text: Chrome.texts.shopNameRule
            }
            TextField {
                objectName: "TyrantNameInput"
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                font.pointSize: Theme.textSize
                background: FieldBackground {}
                inputMethodHints: Qt.ImhNoPredictiveText
                // Named by the caption above, rules included, and marked while not acceptable.
                Accessible.name: nameCaption.text
                Accessible.description: nameCaption.invalid ? Chrome.texts.notAcceptable : ""
                onTextChanged: script.onTyrantNameInputTyping(text)
            }
            Caption {
                id: idCaption
                captionName: "TyrantIDLBL"
                errorName: "TyrantIDErrorLBL"
                text: Chrome.texts.shopIdRule
            }
            TextField {
                objectName: "TyrantIDInput"
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                font.pointSize: Theme.textSize
                background: FieldBackground {}
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.name: idCaption.text
                Accessible.description: idCaption.invalid ? Chrome.texts.notAcceptable : ""
                onTextChanged: script.onTyrantIDInputTyping(text)
            }
            Caption {
                id: eventCaption
                captionName: "TyrantEventLBL"
                errorName: "TyrantEventErrorLBL"
                text: Chrome.texts.eventRule
            }
            TextArea {
                objectName: "TyrantEventInput"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(132, 5 * Theme.lineHeight + topPadding + bottomPadding)
                font.pointSize: Theme.textSize
                wrapMode: TextEdit.Wrap
                Accessible.name: eventCaption.text
                Accessible.description: eventCaption.invalid ? Chrome.texts.notAcceptable : ""
                // Tab leaves the field as in the others; tab characters are not wanted here.
                Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                background: FieldBackground {}
                onTextChanged: script.onTyrantEVENTInputTyping(text)
            }
            Caption {
                id: yearCaption
                captionName: "TyrantYearLBL"
                text: Chrome.texts.year
            }
            ChoiceBox {
                id: yearBox
                objectName: "TyrantYearDropdown"
                Layout.fillWidth: true
                font.pointSize: Theme.textSize
                // This year and the twenty before it, newest first.
                model: {
                    const now = new Date().getFullYear()
                    const years = []
                    for (let y = now; y >= now - 20; --y)
                        years.push(String(y))
                    return years
                }
                Accessible.name: yearCaption.text
            }
            ActionButton {
                id: addBtn
                objectName: "AddBtn"
                Layout.fillWidth: true
                Layout.topMargin: Theme.gap
                implicitHeight: Math.max(Theme.touch + 24, addBtnLBL.implicitHeight + 24)
                primary: true
                Accessible.name: addBtnLBL.text
                contentItem: Text {
                    id: addBtnLBL
                    objectName: "AddBtnLBL"
                    wrapMode: Text.Wrap
                    color: Theme.accentInk
                    font.pointSize: Theme.textSize
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: script.onAddBtnClicked()
            }
            Text {
                objectName: "ADDTyrantStatusLBL"
                Layout.fillWidth: true
                Layout.topMargin: Theme.gap / 2
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.accent
                font.pointSize: Theme.textSize
                font.bold: true
                // The outcome of a submission is read out when it arrives, with what to do next.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
                Accessible.description: hintLBL.text
            }
            Text {
                id: hintLBL
                objectName: "ADDTyrantHintLBL"
                Layout.fillWidth: true
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.ink
                font.pointSize: Theme.smallSize
                text: script.hint.length > 0 ? Chrome.texts[script.hint] : ""
                Accessible.name: text
            }
        }
    }

    // Asked before anything is sent.
    Rectangle {
        id: confirmPanel
        objectName: "ConfirmPanel"
        anchors.fill: parent
        z: 4
        visible: false
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent }
        Accessible.role: Accessible.Dialog
        Accessible.name: question.text
        // Focus goes into the question and, after it, back to the add button.
        FocusHandover { target: confirmPanel; first: confirmBtn; fallback: addBtn }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 4 * Theme.margin, Theme.maxContentWidth)
            height: confirmColumn.implicitHeight + 2 * Theme.margin
            radius: 12
            color: Theme.card
            ColumnLayout {
                id: confirmColumn
                x: Theme.margin
                y: Theme.margin
                width: parent.width - 2 * Theme.margin
                spacing: Theme.gap
                Text {
                    id: question
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.ink
                    font.pointSize: Theme.textSize
                    font.bold: true
                    text: Chrome.texts.confirmQuestion
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.gap
                    ActionButton {
                        objectName: "CancelBtn"
                        Layout.fillWidth: true
                        text: Chrome.texts.cancel
                        onClicked: script.onCancelBtnClicked()
                    }
                    ActionButton {
                        id: confirmBtn
                        objectName: "ConfirmBtn"
                        Layout.fillWidth: true
                        primary: true
                        // One submission at a time: confirming waits as the add button does.
                        enabled: addBtn.enabled
                        text: Chrome.texts.confirm
                        onClicked: script.InsertTrantDetail()
                    }
                }
            }
        }
    }
}
