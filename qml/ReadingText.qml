import QtQuick
import Parvellan
import QtQuick.Layouts

// A heading or paragraph of the reading; an empty one takes no room.
Text {
    property bool heading: false
    Layout.fillWidth: true
    visible: text.length > 0
    wrapMode: Text.Wrap
    color: heading ? Theme.accent : Theme.ink
    font.pointSize: Theme.textSize
    font.bold: heading
    lineHeight: 1.15
    topPadding: heading ? 10 : 2
    Accessible.role: heading ? Accessible.Heading : Accessible.StaticText
    // A cell of "/" means there is nothing under that heading: said as a word, not "slash".
    Accessible.name: text.trim() === "/" ? Chrome.texts.noneCell : text
}
