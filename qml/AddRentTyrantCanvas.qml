import QtQuick
import QtQuick.Controls.Basic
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

    AddRentTyrantScript {
        id: script
        // The answer is taken to once the confirmation has gone and focus has come back:
        // focus goes to it, which scrolls it into sight and has it read out.
        onOutcomeShown: Qt.callLater(form.showOutcome) // qmllint disable type
    }
    function showOutcome() {
        if (form.visible && statusLBL.text.length > 0)
            statusLBL.forceActiveFocus(Qt.OtherFocusReason) // qmllint disable type
    }
    // After a refused add, focus goes to the first field that is not acceptable.
    function focusFirstFaulty() {
        for (const [caption, field] of [[nameCaption, nameInput], [idCaption, idInput], [eventCaption, eventInput]])
            if (caption.invalid) {
                field.forceActiveFocus(Qt.OtherFocusReason) // qmllint disable type
                return
            }
    }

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

    // Beneath a field that is not acceptable: its rule and how long it is now, shown and
    // said beside the fixed "*" mark.
    component Problem: Text {
        property Caption caption
        property Item field
        property var rule
        Layout.fillWidth: true
        visible: caption.invalid
        wrapMode: Text.Wrap
        color: Theme.accent
        font.pointSize: Theme.smallSize
        text: Chrome.texts.lengthProblem.arg(rule.min).arg(rule.max).arg(field.text.length)
        Accessible.ignored: true // said by the field itself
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
                id: nameInput
                objectName: "TyrantNameInput"
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                font.pointSize: Theme.textSize
                background: FieldBackground {}
                inputMethodHints: Qt.ImhNoPredictiveText // qmllint disable type
                // Named by the caption above, rules included, and marked while not acceptable.
                Accessible.name: nameCaption.text
                Accessible.description: nameCaption.invalid ? Chrome.texts.notAcceptable + " " + nameProblem.text : ""
                onTextChanged: script.onTyrantNameInputTyping(text)
            }
            Problem { id: nameProblem; objectName: "TyrantNameProblemLBL"; caption: nameCaption; field: nameInput; rule: script.nameRule }
            Caption {
                id: idCaption
                captionName: "TyrantIDLBL"
                errorName: "TyrantIDErrorLBL"
                text: Chrome.texts.shopIdRule
            }
            TextField {
                id: idInput
                objectName: "TyrantIDInput"
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                font.pointSize: Theme.textSize
                background: FieldBackground {}
                inputMethodHints: Qt.ImhNoPredictiveText // qmllint disable type
                Accessible.name: idCaption.text
                Accessible.description: idCaption.invalid ? Chrome.texts.notAcceptable + " " + idProblem.text : ""
                onTextChanged: script.onTyrantIDInputTyping(text)
            }
            Problem { id: idProblem; objectName: "TyrantIDProblemLBL"; caption: idCaption; field: idInput; rule: script.idRule }
            Caption {
                id: eventCaption
                captionName: "TyrantEventLBL"
                errorName: "TyrantEventErrorLBL"
                text: Chrome.texts.eventRule
            }
            TextArea {
                id: eventInput
                objectName: "TyrantEventInput"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(132, 5 * Theme.lineHeight + topPadding + bottomPadding)
                font.pointSize: Theme.textSize
                wrapMode: TextEdit.Wrap
                Accessible.name: eventCaption.text
                Accessible.description: eventCaption.invalid ? Chrome.texts.notAcceptable + " " + eventProblem.text : ""
                // Tab leaves the field as in the others; tab characters are not wanted here.
                Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                background: FieldBackground {}
                onTextChanged: script.onTyrantEVENTInputTyping(text)
            }
            Problem { id: eventProblem; objectName: "TyrantEventProblemLBL"; caption: eventCaption; field: eventInput; rule: script.eventRule }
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
                implicitHeight: Math.max(Theme.touch + 24, contentItem.implicitHeight + 24)
                primary: true
                // The controller writes the caption.
                Accessible.name: (contentItem as Text)?.text ?? ""
                contentItem: Text {
                    objectName: "AddBtnLBL"
                    wrapMode: Text.Wrap
                    color: Theme.accentInk
                    font.pointSize: Theme.textSize
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    script.onAddBtnClicked()
                    form.focusFirstFaulty()
                }
            }
            Text {
                id: statusLBL
                objectName: "ADDTyrantStatusLBL"
                Layout.fillWidth: true
                Layout.topMargin: Theme.gap / 2
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.accent
                font.pointSize: Theme.textSize
                font.bold: true
                // The outcome of a submission is read out when it arrives, with what to do next;
                // focus comes here then (not by Tab), so it is seen and heard after the
                // confirmation has gone.
                Accessible.role: Accessible.AlertMessage
                Accessible.focusable: true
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
        // Confirmed and waiting for the register's answer.
        readonly property bool sending: visible && !addBtn.enabled
        // Focus does not fall to nothing as Confirm goes: it goes to the word that it is sending.
        onSendingChanged: if (sending) sendingLBL.forceActiveFocus(Qt.OtherFocusReason) // qmllint disable type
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
                Text {
                    id: sendingLBL
                    objectName: "SendingLBL"
                    Layout.fillWidth: true
                    visible: confirmPanel.sending
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.ink
                    font.pointSize: Theme.textSize
                    text: Chrome.texts.sending
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    Accessible.focusable: true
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
                        enabled: !confirmPanel.sending
                        // Qt 6.4 tells a reader nothing of "disabled": while sending, the
                        // button is out of its reach instead.
                        Accessible.ignored: confirmPanel.sending
                        text: Chrome.texts.confirm
                        onClicked: script.InsertTrantDetail()
                    }
                }
            }
        }
    }
}
