import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvellan
import "scroll.js" as Scroll

// The home screen, with the sign panel and the reading panel over its body.
Item {
    id: canvas
    objectName: "IndexCanvas"

    property alias languageCaption: languageLBL.text
    // Room kept free along the bottom of the reading, for the banner while it is shown.
    property real bannerReserve: 0
    // Extra entries of the home screen (the register's buttons) go here.
    default property alias extraActions: extra.data
    // Something above the whole screen is open: nothing here may be reached, not by Tab
    // nor by a screen reader, until it closes.
    property bool covered: false

    IndexScript { id: script }
    // The caption names the language the button switches to and decides the chrome's language.
    Binding { target: Chrome; property: "languageCaption"; value: languageLBL.text }

    Rectangle { anchors.fill: parent; color: Theme.paper }

    HeaderBar {
        id: header
        objectName: "IndexHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        z: 2
        visible: !canvas.covered
        Text {
            Layout.fillWidth: true
            text: Chrome.texts.appTitle
            color: Theme.accentInk
            font.pixelSize: Theme.textSize + 1
            font.bold: true
            elide: Text.ElideRight
            Accessible.role: Accessible.TitleBar
            Accessible.name: text
        }
        IconButton {
            objectName: "LanguageBtn"
            // The caption lives in its own label, which the controller reads and writes.
            contentItem: Text {
                id: languageLBL
                objectName: "LanguageLBL"
                color: Theme.accentInk
                font.pixelSize: Theme.textSize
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
            x: Theme.margin
            y: Theme.margin
            width: home.width - 2 * Theme.margin
            spacing: Theme.gap

            ActionButton {
                id: zodiacBtn
                objectName: "ZodiacBtn"
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                primary: true
                font.pixelSize: Theme.titleSize - 2
                text: Chrome.texts.zodiacReading
                onClicked: script.OnZodiacBtnClicked()
            }

            Text {
                text: Chrome.texts.birthYear
                color: Theme.inkSoft
                font.pixelSize: Theme.smallSize
                Layout.topMargin: 4
            }
            ChoiceBox {
                id: yearDropdown
                objectName: "YearDropdown"
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                font.pixelSize: Theme.textSize
                model: []
                // Nothing is chosen until the user picks a year.
                currentIndex: -1
                displayText: currentIndex < 0 ? Chrome.texts.chooseBirthYear : currentText
                Accessible.name: Chrome.texts.birthYear
                onCurrentIndexChanged: script.OnBirthYearDropDownChange()
            }
            Text {
                objectName: "LunarNewYearHintLBL"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.inkSoft
                font.pixelSize: Theme.smallSize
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

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: Theme.gap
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
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.gap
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
        FocusHandover { target: zodiacPanel; first: zodiacBackBtn; fallback: zodiacBtn }

        ColumnLayout {
            visible: !canvas.covered && !contentPanel.visible
            anchors.fill: parent
            anchors.margins: Theme.margin
            spacing: Theme.gap
            RowLayout {
                Layout.fillWidth: true
                IconButton {
                    id: zodiacBackBtn
                    objectName: "ZodiacBackBtn"
                    ringColor: Theme.focusRing
                    contentItem: Text {
                        text: Chrome.texts.back
                        color: Theme.accent
                        font.pixelSize: Theme.textSize
                        verticalAlignment: Text.AlignVCenter
                    }
                    Accessible.name: Chrome.texts.backName
                    onClicked: script.OnZodiacBackBtnClicked()
                }
                Text {
                    Layout.fillWidth: true
                    text: Chrome.texts.chooseSign
                    color: Theme.ink
                    font.pixelSize: Theme.titleSize - 4
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            GridLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                columns: 3
                rowSpacing: Theme.gap
                columnSpacing: Theme.gap
                SignButton { objectName: "RatBtn"; glyph: "鼠"; name: "Rat"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onRatBtnClicked() }
                SignButton { objectName: "CowBtn"; glyph: "牛"; name: "Ox"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onCowBtnClicked() }
                SignButton { objectName: "TigerBtn"; glyph: "虎"; name: "Tiger"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onTigerBtnClicked() }
                SignButton { objectName: "RabbitBtn"; glyph: "兔"; name: "Rabbit"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onRabbitBtnClicked() }
                SignButton { objectName: "DragonBtn"; glyph: "龍"; name: "Dragon"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onDragonBtnClicked() }
                SignButton { objectName: "SnakeBtn"; glyph: "蛇"; name: "Snake"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onSnakeBtnClicked() }
                SignButton { objectName: "HorseBtn"; glyph: "馬"; name: "Horse"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onHorseBtnClicked() }
                SignButton { objectName: "SheepBtn"; glyph: "羊"; name: "Sheep"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onSheepBtnClicked() }
                SignButton { objectName: "MonkeyBtn"; glyph: "猴"; name: "Monkey"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onMonkeyBtnClicked() }
                SignButton { objectName: "HenBtn"; glyph: "雞"; name: "Rooster"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onHenBtnClicked() }
                SignButton { objectName: "DogBtn"; glyph: "狗"; name: "Dog"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onDogBtnClicked() }
                SignButton { objectName: "PigBtn"; glyph: "豬"; name: "Pig"; Layout.fillWidth: true; Layout.fillHeight: true; onClicked: script.onPigBtnClicked() }
            }
        }
    }

    // --- The reading of one sign ---------------------------------------------------------
    Rectangle {
        id: contentPanel
        objectName: "ContentPanel"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: false
        color: Theme.paper
        MouseArea { anchors.fill: parent }
        FocusHandover { target: contentPanel; first: readingBackBtn; fallback: zodiacBackBtn }

        RowLayout {
            id: readingHeader
            visible: !canvas.covered
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
            IconButton {
                id: readingBackBtn
                objectName: "BackBtn"
                ringColor: Theme.focusRing
                contentItem: Text {
                    text: Chrome.texts.back
                    color: Theme.accent
                    font.pixelSize: Theme.textSize
                    verticalAlignment: Text.AlignVCenter
                }
                Accessible.name: Chrome.texts.backName
                onClicked: script.onBackBtnClicked()
            }
            Text {
                id: titleLBL
                objectName: "TitleLBL"
                Layout.fillWidth: true
                color: Theme.accent
                font.pixelSize: Theme.titleSize + 6
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Flickable {
            id: readingView
            objectName: "ContentScrollView"
            visible: !canvas.covered
            // Arrows and Page Up/Down scroll the reading once Tab has reached it.
            activeFocusOnTab: true
            Keys.onPressed: (event) => { event.accepted = Scroll.byKey(readingView, event.key) }
            Accessible.role: Accessible.Pane
            Accessible.name: titleLBL.text
            Accessible.focusable: true
            anchors {
                left: parent.left; right: parent.right; top: readingHeader.bottom; bottom: parent.bottom
                topMargin: 4; bottomMargin: canvas.bannerReserve
            }
            clip: true
            contentWidth: width
            contentHeight: scrollerContent.implicitHeight + 2 * Theme.margin
            boundsBehavior: Flickable.DragAndOvershootBounds
            ScrollBar.vertical: ScrollBar { objectName: "ContentScrollbar" }

            ColumnLayout {
                id: scrollerContent
                objectName: "ScrollerContent"
                x: Theme.margin
                y: Theme.margin
                width: readingView.width - 2 * Theme.margin
                spacing: 4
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
}
