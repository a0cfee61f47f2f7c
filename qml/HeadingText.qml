import QtQuick
import Parvellan

// A heading that never breaks a word across lines: it wraps between words (and between
// Chinese characters) only. Where its longest word is wider than the room beside what leads
// it (a back button), it takes the whole width beneath (fitsBeside is false); where it is
// wider than that too, the heading is set smaller, down to the body text's size.
Text {
    id: heading
    property real nominalSize: Theme.titleSize
    // The room beside what leads the heading, and the whole width of its line.
    property real beside: 0
    property real whole: 0

    // The widest word at the nominal size; each Chinese character is a word of its own.
    // Measured only while the heading is shown: a hidden heading (a closed panel at launch)
    // would load a font of its own size before the first frame for nothing.
    readonly property real widest: {
        // Measured again whenever the font changes (the platform's text size too).
        if (!visible || metrics.font.pointSize <= 0)
            return 0
        const words = text.replace(/([\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef])/g, " $1 ").split(/\s+/)
        let most = 0
        for (const word of words)
            most = Math.max(most, metrics.advanceWidth(word))
        return most
    }
    readonly property bool fitsBeside: widest <= beside
    readonly property real room: fitsBeside ? beside : whole

    FontMetrics {
        id: metrics
        font.family: heading.font.family
        font.bold: heading.font.bold
        font.pointSize: heading.nominalSize
    }

    // A little under the exact ratio: glyph widths do not scale quite evenly with the size.
    // Hidden, it is set in the body's size, whose font the first frame loads anyway.
    font.pointSize: !visible ? Theme.textSize
                  : room > 0 && widest > room ? Math.max(Theme.textSize, heading.nominalSize * room / widest * 0.97)
                                              : heading.nominalSize
    font.bold: true
    wrapMode: Text.Wrap
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
