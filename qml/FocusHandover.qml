import QtQuick

// Keyboard and screen-reader focus follow what opens: when the watched screen or panel
// opens, its first control takes focus; when it closes, focus goes back to the control
// that had it before (or the first one given as fallback that can take it). A keyboard
// user keeps seeing the focus ring across the move.
QtObject {
    id: handover
    property Item target
    property Item first
    property Item fallback
    readonly property bool open: target !== null && target.visible

    property Item opener: null
    property bool byKeyboard: false
    // The layout showing itself while it is made moves nothing.
    property bool ready: false
    Component.onCompleted: ready = true

    function usable(item) { return item !== null && item.visible && item.enabled }

    onOpenChanged: {
        if (!ready)
            return
        if (open) {
            const window = target.Window.window
            opener = window ? window.activeFocusItem : null
            byKeyboard = opener !== null && opener.visualFocus === true
            if (first)
                first.forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
            return
        }
        const back = opener
        const reason = byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason
        opener = null
        // The screen beneath shows itself again in the same turn: look once it has.
        Qt.callLater(() => {
            if (usable(back))
                back.forceActiveFocus(reason)
            else if (usable(handover.fallback))
                handover.fallback.forceActiveFocus(reason)
        })
    }
}
