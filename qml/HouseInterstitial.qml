import QtQuick
import Parvellan

// A full-screen house ad of the desktop build. It takes every touch until it is closed;
// a tap anywhere but the close button opens the advertised page.
Rectangle {
    id: ad
    objectName: "InterstitialAdView"

    signal tapped()
    signal closed()

    property bool filled: true
    property bool chineseFirst: true
    property string textZh
    property string textEn
    property string detailZh
    property string detailEn
    property color background: Theme.accent
    property color foreground: Theme.accentInk

    anchors.fill: parent
    color: background

    Accessible.role: Accessible.Dialog
    Accessible.name: (chineseFirst ? Chrome.zh : Chrome.en).advertisement

    // The keyboard and a screen reader land on the close button, and go back where they
    // were once the ad is closed.
    property Item opener: null
    Component.onCompleted: {
        opener = Window.activeFocusItem
        closeBtn.forceActiveFocus(Qt.OtherFocusReason) // qmllint disable type
    }
    Component.onDestruction: {
        const back = opener
        if (back)
            Qt.callLater(() => { if (back && back.visible && back.enabled) back.forceActiveFocus(Qt.OtherFocusReason) }) // qmllint disable type
    }

    MouseArea {
        anchors.fill: parent
        onClicked: ad.tapped()
    }

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 32 }
        spacing: 14

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: badge.implicitWidth + 14
            height: badge.implicitHeight + 6
            radius: 4
            color: "transparent"
            border.color: ad.foreground
            Text {
                id: badge
                anchors.centerIn: parent
                text: Chrome.zh.adBadge + " · " + Chrome.en.adBadge
                color: ad.foreground
                font.pointSize: Theme.smallSize
            }
        }
        Repeater {
            // The ad's own language order: the reader's language first.
            model: ad.chineseFirst ? [[ad.textZh, ad.detailZh], [ad.textEn, ad.detailEn]]
                                   : [[ad.textEn, ad.detailEn], [ad.textZh, ad.detailZh]]
            // The qmllint of Qt 6.4 does not resolve the ad's id inside a delegate with
            // required properties, though the engine does.
            Column {
                id: page
                required property var modelData
                required property int index
                width: parent.width
                spacing: 6
                Text {
                    width: parent.width
                    text: page.modelData[0]
                    color: ad.foreground // qmllint disable unqualified
                    font.pointSize: page.index === 0 ? Theme.displaySize : Theme.bigSize
                    font.bold: true
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    visible: text.length > 0
                    text: page.modelData[1]
                    color: ad.foreground // qmllint disable unqualified
                    opacity: 0.9
                    font.pointSize: page.index === 0 ? Theme.textSize : Theme.smallSize
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: more.implicitWidth + 40
            height: Math.max(Theme.touch, more.implicitHeight + 16)
            radius: height / 2
            color: ad.foreground
            Text {
                id: more
                anchors.centerIn: parent
                text: ad.chineseFirst ? Chrome.zh.learnMore + " · " + Chrome.en.learnMore
                                      : Chrome.en.learnMore + " · " + Chrome.zh.learnMore
                color: ad.background
                font.pointSize: Theme.textSize
                font.bold: true
            }
        }
    }

    IconButton {
        id: closeBtn
        objectName: "InterstitialCloseBtn"
        anchors { top: parent.top; right: parent.right; margins: 12 }
        width: Theme.touch
        height: Theme.touch
        contentItem: Text {
            text: "×"
            color: ad.foreground
            font.pointSize: Theme.displaySize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: width / 2
            color: Qt.rgba(0, 0, 0, closeBtn.down ? 0.35 : 0.2)
            FocusRing { shown: closeBtn.visualFocus; ringColor: ad.foreground }
        }
        Accessible.name: (ad.chineseFirst ? Chrome.zh : Chrome.en).closeAd
        onClicked: ad.closed()
    }
}
