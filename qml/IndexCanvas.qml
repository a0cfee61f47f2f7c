import QtQml
import QtQuick
import QtQuick.Layouts
import Parvellan

// The home screen, with the sign panel and the reading panel over its body.
Item {
    id: canvas
    objectName: "IndexCanvas"

    readonly property string languageCaption: (languageBtn.contentItem as Text)?.text ?? ""
    // Room kept free along the bottom of the reading, for the banner while it is shown.
    property real bannerReserve: 0
    // Extra entries of the home screen (the register's buttons) go here.
    default property alias extraActions: extra.data
    // Something above the whole screen is open: nothing here may be reached, not by Tab
    // nor by a screen reader, until it closes.
    property bool covered: false
    // The birth year the reading shown was chosen by; empty when it was chosen as a sign.
    property string birthYear: ""

    IndexScript { id: script }
    // Back from the register, focus lands on the home screen's first control when the
    // control that left it cannot take it back.
    FocusHandover { target: canvas; first: zodiacBtn }
    // Uncovered (the launch ad closed) with nothing to go back to, focus lands on the first
    // control, so that a keyboard or a screen reader starts somewhere.
    onCoveredChanged: if (!covered) Qt.callLater(canvas.focusIfNowhere) // qmllint disable type
    function focusIfNowhere() {
        const window = canvas.Window.window
        const now = window ? window.activeFocusItem : null
        if (!covered && home.visible && (now === null || now === window.contentItem || !now.visible))
            zodiacBtn.forceActiveFocus(Qt.OtherFocusReason) // qmllint disable type
    }
    // The caption names the language the button switches to and decides the chrome's language.
    Binding { target: Chrome; property: "languageCaption"; value: canvas.languageCaption }

    Rectangle { anchors.fill: parent; color: Theme.paper }

    HeaderBar {
        id: header
        objectName: "IndexHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        z: 2
        visible: !canvas.covered
        title: Chrome.texts.appTitle
        trailing: IconButton {
            id: languageBtn
            objectName: "LanguageBtn"
            // The caption lives in its own label, which the controller reads and writes.
            contentItem: Text {
                objectName: "LanguageLBL"
                color: Theme.accentInk
                font.pointSize: Theme.textSize
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Component.onCompleted: text = Chrome.launchCaption(Qt.locale().name)
            }
            Accessible.name: Chrome.texts.switchLanguage
            onClicked: script.OnLanguageBtnClick()
        }
    }

    Flickable {
        id: home
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        // Under an open panel the home screen is out of reach.
        visible: !canvas.covered && !zodiacPanel.visible && !contentPanel.visible
        contentHeight: homeColumn.implicitHeight + 2 * Theme.margin
        clip: true
        ColumnLayout {
            id: homeColumn
            width: Theme.contentWidth(home.width)
            x: (home.width - width) / 2
            y: Theme.margin
            spacing: Theme.gap

            ActionButton {
                id: zodiacBtn
                objectName: "ZodiacBtn"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(72, implicitHeight)
                primary: true
                font.pointSize: Theme.bigSize
                text: Chrome.texts.zodiacReading
                onClicked: script.OnZodiacBtnClicked()
            }

            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Chrome.texts.birthYear
                color: Theme.inkSoft
                font.pointSize: Theme.smallSize
                Layout.topMargin: 4
            }
            ChoiceBox {
                id: yearDropdown
                objectName: "YearDropdown"
                Layout.fillWidth: true
                font.pointSize: Theme.textSize
                model: []
                // Nothing is chosen until the user picks a year.
                currentIndex: -1
                displayText: currentIndex < 0 ? Chrome.texts.chooseBirthYear : currentText
                Accessible.name: Chrome.texts.birthYear
                onCurrentIndexChanged: {
                    canvas.birthYear = currentIndex >= 0 ? textAt(currentIndex) : ""
                    script.OnBirthYearDropDownChange()
                }
            }
            Text {
                objectName: "LunarNewYearHintLBL"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.inkSoft
                font.pointSize: Theme.smallSize
                text: Chrome.texts.lunarNewYearHint
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            ColumnLayout {
                id: extra
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: Theme.gap
            }

            ButtonRow {
                Layout.fillWidth: true
                Layout.topMargin: 8
                ActionButton {
                    objectName: "CommentBtn"
                    Layout.fillWidth: true
                    text: Chrome.texts.rateApp
                    onClicked: script.CommentBtnClick()
                }
                ActionButton {
                    objectName: "SendEmail"
                    Layout.fillWidth: true
                    text: Chrome.texts.feedback
                    onClicked: script.SendEmail()
                }
            }
            // Nothing on the device opened the link: its address, to be copied.
            UnopenedAddress {
                objectName: "UnopenedAddressLBL"
                Layout.fillWidth: true
                address: script.unopenedAddress
            }
            ButtonRow {
                Layout.fillWidth: true
                ActionButton {
                    objectName: "PrivacyBtn"
                    Layout.fillWidth: true
                    text: Chrome.texts.privacy
                    onClicked: script.OnPrivacyBtnClicked()
                }
                ActionButton {
                    objectName: "TermsBtn"
                    Layout.fillWidth: true
                    text: Chrome.texts.terms
                    onClicked: script.OnTermsBtnClicked()
                }
            }
        }
    }

    // --- The twelve signs ---------------------------------------------------------------
    Rectangle {
        id: zodiacPanel
        objectName: "ZodiacPanel"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: false
        color: Theme.paper
        // Touches must not fall through to the home screen beneath.
        MouseArea { anchors.fill: parent }
        FocusHandover { target: zodiacPanel; first: canvas.zodiacBackBtn; fallback: zodiacBtn }
        // A sign chosen here is no birth year's.
        onVisibleChanged: if (visible) canvas.birthYear = ""

        // Closed at launch: its heading and the cards are made once the first frame is up.
        Later {
            id: signsBody
            anchors.fill: parent
            properties: ({ script: script, covered: Qt.binding(() => canvas.covered || contentPanel.visible),
                           width: Qt.binding(() => signsBody.width), height: Qt.binding(() => signsBody.height) })
            source: "SignPanelBody.qml"
        }
    }
    readonly property Item zodiacBackBtn: (signsBody.item as SignPanelBody)?.backBtn ?? null

    // --- The reading of one sign ---------------------------------------------------------
    Rectangle {
        id: contentPanel
        objectName: "ContentPanel"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: false
        color: Theme.paper
        MouseArea { anchors.fill: parent }
        FocusHandover { target: contentPanel; first: (readingBody.item as ReadingPanelBody)?.backBtn ?? null; fallback: canvas.zodiacBackBtn }

        // Closed at launch: its heading and labels are made once the first frame is up.
        Later {
            id: readingBody
            anchors.fill: parent
            properties: ({ script: script, covered: Qt.binding(() => canvas.covered),
                           bannerReserve: Qt.binding(() => canvas.bannerReserve),
                           birthYear: Qt.binding(() => canvas.birthYear),
                           width: Qt.binding(() => readingBody.width), height: Qt.binding(() => readingBody.height) })
            source: "ReadingPanelBody.qml"
        }
    }
}
