import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Parvellan

// A dropdown that a screen reader can work as a finger does: pressing it opens the list,
// increase and decrease step through the choices, and each row of the open list can be
// pressed. A choice made any of these ways is reported as the user's (activated).
// Built on the template, as the style's combo box is, with the style's sizes and list: the
// parts the theme replaces are then never made.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    // In the theme's frame; a long choice wraps and the box grows rather than cutting it.
    implicitHeight: Math.max(Theme.touch, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: padding + (!control.mirrored || !indicator || !indicator.visible ? 0 : indicator.width + spacing)
    rightPadding: padding + (control.mirrored || !indicator || !indicator.visible ? 0 : indicator.width + spacing)
    contentItem: ChoiceText { box: control }
    background: FieldBackground {}
    // The style's own arrows, in the style's colour and place, read without asking every
    // image plugin whether it reads them.
    indicator: TintedIcon {
        x: control.mirrored ? control.padding : control.width - width - control.padding
        y: control.topPadding + (control.availableHeight - height) / 2
        color: control.palette.dark
        source: "qrc:/qt-project.org/imports/QtQuick/Controls/Basic/images/double-arrow.png"
        opacity: enabled ? 1 : 0.3
    }

    function choose(index) {
        if (index < 0 || index >= count)
            return
        currentIndex = index
        activated(index)
    }

    // Qt 6.4 gives a reader no value of a combo box: the choice shown is its description.
    Accessible.description: displayText
    Accessible.onPressAction: if (enabled) popup.open()
    Accessible.onIncreaseAction: if (enabled) choose(Math.min(currentIndex + 1, count - 1))
    Accessible.onDecreaseAction: if (enabled) choose(Math.max(currentIndex - 1, 0))

    // The qmllint of Qt 6.4 does not resolve this box's id inside its delegate, though the
    // engine does; the box is reached by id all the same.
    // qmllint disable unqualified
    delegate: ItemDelegate {
        id: choice
        required property int index
        required property var modelData
        readonly property bool current: control.currentIndex === index
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData
        font: control.font
        highlighted: control.highlightedIndex === index
        // Where the keyboard is reads white on red; the choice made, ink on a tint with a
        // bar at its start and in bold.
        contentItem: Text {
            text: choice.text
            font.pointSize: control.font.pointSize
            font.bold: choice.current
            color: choice.highlighted ? Theme.accentInk : Theme.ink
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: Theme.touch
            color: choice.highlighted ? Theme.accent : choice.current ? Theme.chosen : Theme.card
            Rectangle {
                visible: choice.current
                width: 4
                height: parent.height
                color: choice.highlighted ? Theme.accentInk : Theme.accent
            }
        }
        Accessible.role: Accessible.ListItem
        Accessible.name: text
        Accessible.selected: control.currentIndex === index
        Accessible.onPressAction: {
            control.choose(index)
            control.popup.close()
        }
    }
    // qmllint enable unqualified

    popup: T.Popup {
        y: control.height
        width: control.width
        height: Math.min(contentItem.implicitHeight, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // The linter of Qt 6.4 does not know the type of the box's model, though the
            // engine does.
            model: control.delegateModel // qmllint disable type
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0

            Rectangle {
                z: 10
                width: parent.width
                height: parent.height
                color: "transparent"
                border.color: control.palette.mid
            }

            T.ScrollIndicator.vertical: ScrollIndicator { }
        }

        background: Rectangle {
            color: control.palette.window
        }
    }
}
