/*
 * Reads and changes Qt Quick elements through their generic item calls and through properties
 * looked up by name, so no control's own class is needed. Callers find an element by name first,
 * then pass the pointer back to the other functions. Most changes go through a shared null check
 * that logs the operation, while plain reads return a neutral value in silence. The scroll
 * functions share one search for the Flickable and one scale, and the dropdown functions build on
 * the same reads of model and index.
 */
#include "platform/Elements.h"

#include "platform/DebugLog.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQueue>
#include <QSet>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>

namespace platform {

namespace {

bool present(const QObject *element, const char *operation)
{
    if (element)
        return true;
    PARVELLAN_WARNING(lcPlatform) << operation << ": the layout has no such element";
    return false;
}

// The Flickable that a scrollbar drives: an attached scrollbar's visual parent, or the
// content item of a ScrollView.
QQuickItem *flickableOf(const QQuickItem *scrollbar)
{
    // The search starts at the parent, so a Flickable passed in as the argument is not itself
    // matched; stopMovement tests for that case first.
    for (QQuickItem *item = scrollbar ? scrollbar->parentItem() : nullptr; item; item = item->parentItem()) {
        if (item->inherits("QQuickFlickable"))
            return item;
        if (auto content = item->property("contentItem").value<QQuickItem *>();
            content && content->inherits("QQuickFlickable"))
            return content;
    }
    return nullptr;
}

// A property the object lacks reads as 0.
double number(const QObject *o, const char *name) { return o->property(name).toDouble(); }

} // namespace

// Searches breadth first, so a match nearer the root wins over a deeper one. The root itself is
// never the answer, which lets a path repeat a name.
QQuickItem *findElement(const QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    QQueue<const QObject *> queue;
    QSet<const QObject *> seen;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        const QObject *o = queue.dequeue();
        if (seen.contains(o))
            continue;
        // An item is often both an object child and a visual child, so it can be queued twice;
        // this set keeps its subtree from being walked again.
        seen.insert(o);
        // An object with the right name that is no visual item does not end the search, and its
        // children are still queued.
        if (o != root && o->objectName() == name)
            if (auto item = qobject_cast<QQuickItem *>(const_cast<QObject *>(o)))
                return item;
        for (const QObject *child : o->children())
            queue.enqueue(child);
        if (auto item = qobject_cast<const QQuickItem *>(o))
            for (const QQuickItem *child : item->childItems())
                queue.enqueue(child);
        if (auto window = qobject_cast<const QQuickWindow *>(o))
            queue.enqueue(window->contentItem());
    }
    return nullptr;
}

// Each step commits to the first match: if that one lacks the next name, a second element of the
// same name is not tried. An empty path gives null.
QQuickItem *findElementPath(const QObject *root, const QStringList &path)
{
    const QObject *at = root;
    QQuickItem *found = nullptr;
    for (const QString &name : path) {
        found = findElement(at, name);
        if (!found)
            return nullptr;
        at = found;
    }
    return found;
}

void show(QQuickItem *element) { setShown(element, true); }
void hide(QQuickItem *element) { setShown(element, false); }

void setShown(QQuickItem *element, bool shown)
{
    if (present(element, "show/hide"))
        element->setVisible(shown);
}

bool isShown(const QQuickItem *element) { return element && element->isVisible(); }

QString text(const QObject *element) { return element ? element->property("text").toString() : QString(); }

void setText(QObject *element, const QString &text)
{
    if (present(element, "setText"))
        element->setProperty("text", text);
}

void setInteractable(QQuickItem *element, bool interactable)
{
    if (present(element, "setInteractable"))
        element->setEnabled(interactable);
}

// An element under a disabled parent reads as disabled here, even after setInteractable(element,
// true).
bool isInteractable(const QQuickItem *element) { return element && element->isEnabled(); }

QStringList options(const QObject *dropdown)
{
    if (!dropdown)
        return {};
    QVariant model = dropdown->property("model");
    // A model written as a JavaScript array can arrive wrapped in a QJSValue, which must be
    // unwrapped before it converts to a list of strings.
    if (model.metaType().id() == qMetaTypeId<QJSValue>())
        model = model.value<QJSValue>().toVariant();
    return model.toStringList();
}

void appendOptions(QObject *dropdown, const QStringList &texts)
{
    if (!present(dropdown, "appendOptions"))
        return;
    const int selected = selectedIndex(dropdown);
    // Replacing the model moves the selection on its way, which must not look like a choice
    // of the user's: the options grew, the choice did not change.
    {
        const QSignalBlocker quiet(dropdown);
        dropdown->setProperty("model", options(dropdown) + texts);
    }
    if (selectedIndex(dropdown) != selected) {
        const QSignalBlocker quiet(dropdown);
        // The index is parked on a value that differs from the wanted one, -1 for a selection of 2
        // or 0 for a selection of -1, so that the assignment below is a real change, made with
        // signals on again.
        dropdown->setProperty("currentIndex", selected == -1 ? 0 : -1);
    }
    dropdown->setProperty("currentIndex", selected);
}

// No dropdown gives -1, the same as no selection.
int selectedIndex(const QObject *dropdown) { return dropdown ? dropdown->property("currentIndex").toInt() : -1; }

QString optionText(const QObject *dropdown, int index)
{
    const QStringList all = options(dropdown);
    return index >= 0 && index < all.size() ? all.at(index) : QString();
}

double scrollValue(const QQuickItem *scrollbar)
{
    const QQuickItem *f = flickableOf(scrollbar);
    if (!f)
        return 1.0;
    // With content 1000 high in a view of 400 the range is 600: an offset of 150 reads 0.75, and
    // 660, dragged past the bottom, reads -0.1.
    const double range = number(f, "contentHeight") - f->height();
    const double offset = number(f, "contentY") - number(f, "originY");
    if (range <= 0) {
        // Content that fits is at its top and its bottom at once: at rest it reads as the
        // top, pulled up it is past the bottom, measured against the view's height (or a
        // short list could never be dragged far enough to ask for more).
        const double view = std::max(1.0, f->height());
        // Content 200 high in a view of 400, pulled up by 40, reads -0.1; pulled down by 40, it
        // reads 1.1 below.
        if (offset > 0)
            return -offset / view;
        return 1.0 - offset / view;
    }
    return 1.0 - offset / range;
}

void setScrollValue(QQuickItem *scrollbar, double value)
{
    QQuickItem *f = flickableOf(scrollbar);
    if (!present(f, "setScrollValue"))
        return;
    // The inverse of scrollValue: with a range of 600, a value of 0.25 lands 450 below the origin.
    // Content that fits has range 0 and goes to its top whatever the value.
    const double range = std::max(0.0, number(f, "contentHeight") - f->height());
    f->setProperty("contentY", number(f, "originY") + (1.0 - value) * range);
}

double scrollSize(const QQuickItem *scrollbar)
{
    const QQuickItem *f = flickableOf(scrollbar);
    if (!f)
        return 1.0;
    const double content = number(f, "contentHeight");
    // The first case also covers empty content, so the division never meets a zero.
    return content <= f->height() ? 1.0 : f->height() / content;
}

void stopMovement(QQuickItem *scrollView)
{
    QQuickItem *f = scrollView && scrollView->inherits("QQuickFlickable") ? scrollView : flickableOf(scrollView);
    if (!f && scrollView)
        if (auto content = scrollView->property("contentItem").value<QQuickItem *>();
            content && content->inherits("QQuickFlickable"))
            f = content;
    if (present(f, "stopMovement"))
        QMetaObject::invokeMethod(f, "cancelFlick");
}

bool isOn(const QObject *toggle) { return toggle && toggle->property("checked").toBool(); }

void setOn(QObject *toggle, bool on)
{
    if (present(toggle, "setOn"))
        toggle->setProperty("checked", on);
}

QQuickItem *copyElement(QQmlComponent *templ, QQuickItem *parent)
{
    if (!present(templ, "copyElement") || !present(parent, "copyElement"))
        return nullptr;
    // A template without a creation context of its own is created in the parent's.
    QQmlContext *context = templ->creationContext() ? templ->creationContext() : qmlContext(parent);
    // Creation is split in two so that the parents are set before completeCreate() finishes the
    // bindings and runs the completion handlers, which may refer to the parent.
    QObject *made = templ->beginCreate(context);
    auto item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        PARVELLAN_WARNING(lcPlatform) << "copyElement: the template makes no visual element: " << templ->errorString();
        delete made;
        return nullptr;
    }
    // Both parents: the visual one lays it out, the object one owns it and finds it by name.
    item->setParentItem(parent);
    item->setParent(parent);
    templ->completeCreate();
    return item;
}

void destroyElement(QQuickItem *element)
{
    if (!element)
        return;
    element->setVisible(false);
    // Leaving the visual tree frees its place in the parent's layout now, and the deferred
    // deletion lets a handler of the element itself call this. The object parent stays until then,
    // so findElement can still meet it.
    element->setParentItem(nullptr);
    element->deleteLater();
}

QRectF rectOf(const QQuickItem *element) { return element ? QRectF(element->position(), element->size()) : QRectF(); }

void setRect(QQuickItem *element, const QRectF &rect)
{
    if (!present(element, "setRect"))
        return;
    element->setPosition(rect.topLeft());
    element->setSize(rect.size());
}

void setScale(QQuickItem *element, double scale)
{
    if (present(element, "setScale"))
        element->setScale(scale);
}

void forceLayout(QQuickItem *root)
{
    if (!root)
        return;
    // Hidden screens are laid out when they are shown again; walking them now would only
    // make every render pay for the size of the whole layout.
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (child->isVisible())
            forceLayout(child);
    root->ensurePolished();
}

} // namespace platform
