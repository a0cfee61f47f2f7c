pragma Singleton
import QtQuick

// One place for the look, so that every screen agrees on sizes and colours.
QtObject {
    readonly property color ink: "#2b2118"
    readonly property color inkSoft: "#6b5a4a"
    readonly property color paper: "#fbf6ee"
    readonly property color card: "#ffffff"
    readonly property color accent: "#b3261e"   // festive red
    readonly property color accentInk: "#ffffff"
    readonly property color gold: "#c9962b"
    readonly property color line: "#e6dccd"
    // The keyboard focus ring: dark on paper and cards, white on the red bars and ads.
    readonly property color focusRing: ink
    readonly property color focusRingOnAccent: accentInk
    readonly property int focusWidth: 3

    readonly property int touch: 48             // smallest touch target
    readonly property int gap: 12
    readonly property int margin: 16
    readonly property int textSize: 17
    readonly property int smallSize: 14
    readonly property int titleSize: 24
}
