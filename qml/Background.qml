import QtQuick
import QtQuick.Templates as T
import Parvellan

// The background object: active at launch, under every screen. Its reminder label belongs
// to it but is drawn in the overlay, since the screens above would hide it.
Item {
    id: background
    objectName: "Background"

    // Where the reminder is drawn; the background itself when none is given.
    property AdLayer overlay: null

    BGScript {}

    T.Label {
        objectName: "AdReminderLBL"
        parent: background.overlay ? background.overlay : background
        visible: false
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 + (background.overlay ? background.overlay.bannerReserve : 0) }
        width: Math.min(implicitWidth, parent.width - 2 * Theme.margin)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        leftPadding: 16
        rightPadding: 16
        topPadding: 8
        bottomPadding: 8
        // Shown before the home screen has a language: both at once.
        text: Chrome.zh.adReminder + " · " + Chrome.en.adReminder
        color: Theme.accentInk
        font.pointSize: Theme.smallSize
        background: Rectangle {
            radius: height / 2
            color: Theme.ink
            opacity: 0.85
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
