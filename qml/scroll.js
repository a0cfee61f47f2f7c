.pragma library

// Keyboard scrolling of a Flickable: arrows by a line, Page Up/Down by a screen, Home and
// End to the ends. Returns whether the key was one of these.
function byKey(view, key) {
    const line = 48
    const top = view.originY
    const bottom = Math.max(top, top + view.contentHeight - view.height)
    let y = view.contentY
    switch (key) {
    case Qt.Key_Up: y -= line; break
    case Qt.Key_Down: y += line; break
    case Qt.Key_PageUp: y -= view.height * 0.9; break
    case Qt.Key_PageDown: y += view.height * 0.9; break
    case Qt.Key_Home: y = top; break
    case Qt.Key_End: y = bottom; break
    default: return false
    }
    view.contentY = Math.max(top, Math.min(bottom, y))
    return true
}
