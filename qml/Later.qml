import QtQuick

// Part of the layout that is hidden at launch, made just after the window's first frame is
// shown rather than before it, so that the first frame comes sooner. The window's
// completeLayout() makes every such part at once, for whatever needs one before that.
Item {
    id: later
    // The file of what is made, as a child of this item, with these properties. A file, not
    // an inline component: the engine loads an inline component's types, and every type
    // they use in turn, before the first frame even when nothing of it is made yet.
    property url source
    property var properties: ({})
    // What was made; null until then.
    property Item item: null

    implicitWidth: item ? item.implicitWidth : 0
    implicitHeight: item ? item.implicitHeight : 0

    function make() {
        if (item || String(source) === "")
            return
        const content = Qt.createComponent(source)
        if (content.status !== Component.Ready) {
            console.warn("cannot make", source, content.errorString())
            return
        }
        item = content.createObject(later, properties)
    }
    // A part that joins the layout after the rest was completed is made at once.
    Component.onCompleted: if (Window.window?.layoutComplete ?? false) make()
    Connections {
        target: later.Window.window
        function onCompleting() { later.make() }
    }
}
