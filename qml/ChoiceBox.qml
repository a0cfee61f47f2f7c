import QtQuick
import QtQuick.Controls
import Parvellan

// A dropdown that a screen reader can work as a finger does: pressing it opens the list,
// increase and decrease step through the choices, and each row of the open list can be
// pressed. A choice made any of these ways is reported as the user's (activated).
ComboBox {
    id: control

    // In the theme's frame; a long choice wraps and the box grows rather than cutting it.
    implicitHeight: Math.max(Theme.touch, implicitContentHeight + topPadding + bottomPadding)
    contentItem: ChoiceText { box: control }
    background: FieldBackground {}

    function choose(index) {
        if (index < 0 || index >= count)
            return
        currentIndex = index
        activated(index)
    }

    Accessible.onPressAction: if (enabled) popup.open()
    Accessible.onIncreaseAction: if (enabled) choose(Math.min(currentIndex + 1, count - 1))
    Accessible.onDecreaseAction: if (enabled) choose(Math.max(currentIndex - 1, 0))

    delegate: ItemDelegate {
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData
        font: control.font
        highlighted: control.highlightedIndex === index
        Accessible.role: Accessible.ListItem
        Accessible.name: text
        Accessible.selected: control.currentIndex === index
        Accessible.onPressAction: {
            control.choose(index)
            control.popup.close()
        }
    }
}
