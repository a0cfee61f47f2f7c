import QtQuick
import Parvellan

// A house-ad banner of the desktop build: full width along the bottom edge, its height
// picked for the width, empty and untouchable until an ad has filled it.
Rectangle {
    id: banner
    objectName: "BannerAdView"

    signal tapped()

    property bool filled: false
    property bool chineseFirst: true
    property string textZh
    property string textEn
    property string detailZh
    property string detailEn
    property color background: Theme.accent
    property color foreground: Theme.accentInk

    // In the language shown now, which the launch's language (chineseFirst) only began with.
    readonly property bool inChinese: Chrome.chinese
    readonly property string primaryText: inChinese ? textZh : textEn
    readonly property string secondaryText: inChinese ? textEn : textZh

    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
    height: Math.max(50, Math.min(90, Math.round(width * 0.15)))
    color: filled ? background : "transparent"

    // Beneath a full-screen ad it is out of reach like everything else.
    Accessible.ignored: !filled || (parent as AdLayer)?.covered === true
    Accessible.role: Accessible.Button
    Accessible.name: filled ? (inChinese ? Chrome.zh : Chrome.en).adNamePrefix + primaryText : ""
    Accessible.onPressAction: if (filled) banner.tapped()

    MouseArea {
        anchors.fill: parent
        enabled: banner.filled
        onClicked: banner.tapped()
    }

    Row {
        visible: banner.filled
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
        spacing: 10

        // Every ad says that it is one.
        Rectangle {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 10
            height: badgeText.implicitHeight + 4
            radius: 3
            color: "transparent"
            border.color: banner.foreground
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: (banner.inChinese ? Chrome.zh : Chrome.en).adBadge
                color: banner.foreground
                font.pointSize: Theme.tinySize
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - badge.width - parent.spacing
            Text {
                width: parent.width
                text: banner.primaryText
                color: banner.foreground
                font.pointSize: Theme.smallSize
                font.bold: true
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: banner.height >= 56
                text: banner.secondaryText
                color: banner.foreground
                opacity: 0.85
                font.pointSize: Theme.tinySize
                elide: Text.ElideRight
            }
        }
    }
}
