pragma Singleton
import QtQuick
import Parvellan

// One place for the look, so that every screen agrees on sizes and colours.
QtObject {
    id: theme
    readonly property color ink: "#2b2118"
    // Dark enough that small text, thinned by smoothing, still reads at 4.5:1 as drawn.
    readonly property color inkSoft: "#54453a"
    readonly property color paper: "#fbf6ee"
    readonly property color card: "#ffffff"
    readonly property color accent: "#b3261e"   // festive red
    readonly property color accentInk: "#ffffff"
    readonly property color gold: "#9a6f17"     // frames of the sign cards, 3:1 at least
    readonly property color line: "#e6dccd"
    // Edges of controls (fields, buttons, the switch's track, cards): 3:1 or more on paper
    // and on cards, so that a control's extent can be seen.
    readonly property color edge: "#857462"
    // The chosen row of an open drop-down list, under ink.
    readonly property color chosen: "#f3dcd9"
    // The keyboard focus ring: dark on paper and cards, white on the red bars and ads.
    readonly property color focusRing: ink
    readonly property color focusRingOnAccent: accentInk
    readonly property int focusWidth: 3

    // Text follows the platform's font size: body text is the application font's own size
    // (in points, so the platform's density applies), every other size a multiple of it.
    readonly property real textSize: PlatformFont.pointSize
    readonly property real tinySize: textSize * 0.72
    readonly property real smallSize: textSize * 0.85
    readonly property real bigSize: textSize * 1.3
    readonly property real titleSize: textSize * 1.4
    readonly property real displaySize: textSize * 1.75
    readonly property real glyphSize: textSize * 3

    // Lengths that grow with the text: one line of body text, in pixels.
    readonly property FontMetrics body: FontMetrics { font.pointSize: theme.textSize }
    readonly property real lineHeight: body.height

    readonly property int touch: Math.max(48, Math.ceil(lineHeight + 24))   // smallest touch target
    readonly property int gap: 12
    readonly property int margin: 16
    // Running text and forms stop growing here on wide screens: about 75 characters a line.
    readonly property real maxContentWidth: Math.round(lineHeight * 30)

    // The width of a screen's content in a space this wide: margins on both sides, at most
    // the maximum; callers centre it.
    function contentWidth(available) {
        return Math.min(available - 2 * margin, maxContentWidth)
    }
}
