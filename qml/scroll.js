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

// Scrolls the views that hold item just far enough to bring it into sight: where the
// keyboard's focus goes must be seen.
function reveal(item) {
    if (!item)
        return
    const margin = 8
    for (let view = item.parent; view; view = view.parent) {
        if (typeof view.contentY !== "number" || !view.contentItem || typeof view.returnToBounds !== "function")
            continue
        const r = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        const top = view.originY
        const bottom = top + Math.max(0, view.contentHeight - view.height)
        let y = view.contentY
        if (r.height + 2 * margin > view.height || r.y - margin < y)
            y = r.y - margin
        else if (r.y + r.height + margin > y + view.height)
            y = r.y + r.height + margin - view.height
        view.contentY = Math.max(top, Math.min(bottom, y))
    }
}
