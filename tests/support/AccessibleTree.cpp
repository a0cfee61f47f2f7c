/*
 * Turns the accessibility tree Qt builds for a window into checks a UI test can make. One
 * depth-first walk gathers the interfaces, and the other functions filter that list by state and
 * actions, or cross between an interface and the QQuickItem behind it. onlyReachable joins both
 * views: it checks the tree first, then presses real Tab keys, so it leaves the window's focus
 * moved.
 */
#include "tests/support/AccessibleTree.h"

#include "platform/Elements.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace testkit {

namespace {

void collect(QAccessibleInterface *element, QList<QAccessibleInterface *> &into, int depth)
{
    // The window is depth 0, so elements down to depth 64 are kept and deeper ones are dropped
    // without a warning. The limit also ends the walk if a child leads back to its parent.
    if (!element || !element->isValid() || depth > 64)
        return;
    into.append(element);
    for (int i = 0; i < element->childCount(); ++i)
        collect(element->child(i), into, depth + 1);
}

} // namespace

void enableAccessibility() { QAccessible::setActive(true); }

QList<QAccessibleInterface *> accessibleElements(QQuickWindow *window)
{
    QList<QAccessibleInterface *> all;
    collect(QAccessible::queryAccessibleInterface(window), all, 0);
    return all;
}

bool showing(QAccessibleInterface *element)
{
    // An invisible ancestor hides everything below it, even where the element's own state does not
    // say so. A null element runs no turn of the loop and counts as showing.
    for (QAccessibleInterface *at = element; at; at = at->parent())
        if (at->state().invisible)
            return false;
    return true;
}

bool interactive(QAccessibleInterface *element)
{
    // An editable text counts even when it offers no action, or only the one that takes focus.
    if (element->state().editable || element->role() == QAccessible::EditableText)
        return true;
    if (QAccessibleActionInterface *actions = element->actionInterface())
        for (const QString &action : actions->actionNames())
            if (action != QAccessibleActionInterface::setFocusAction())
                return true;
    return false;
}

QList<QAccessibleInterface *> operable(QQuickWindow *window)
{
    QList<QAccessibleInterface *> found;
    for (QAccessibleInterface *element : accessibleElements(window))
        if (showing(element) && interactive(element))
            found.append(element);
    return found;
}

QString describe(QAccessibleInterface *element)
{
    if (!element)
        return QStringLiteral("<none>");
    const QObject *object = element->object();
    const QString actions
        = element->actionInterface() ? element->actionInterface()->actionNames().join(QLatin1Char('/')) : QString();
    // The role is in hexadecimal, so a button (0x2B) reads "role 2b". Passing all the strings to
    // one arg() call keeps a "%1" inside a name from being replaced in turn.
    return QStringLiteral("%1 [%2] \"%3\" role %4 actions %5")
        .arg(object ? object->objectName() : QString(),
             object ? QString::fromLatin1(object->metaObject()->className()) : QString(),
             element->text(QAccessible::Name), QString::number(int(element->role()), 16), actions);
}

QQuickItem *itemOf(QAccessibleInterface *element)
{
    // The window's own interface gives nullptr here, since a QQuickWindow is not a QQuickItem.
    return element ? qobject_cast<QQuickItem *>(element->object()) : nullptr;
}

QAccessibleInterface *accessibleOf(QQuickItem *item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

bool doAction(QQuickItem *item, const QString &action)
{
    QAccessibleInterface *element = accessibleOf(item);
    QAccessibleActionInterface *actions = element ? element->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    // The call returns nothing, so true means only that the action was offered and requested.
    actions->doAction(action);
    return true;
}

bool within(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

QQuickItem *shownNamed(QQuickWindow *window, const QString &name)
{
    for (QAccessibleInterface *element : accessibleElements(window))
        if (showing(element) && element->object() && element->object()->objectName() == name)
            return itemOf(element);
    return nullptr;
}

bool onlyReachable(QQuickWindow *window, const QStringList &rootNames, QList<QQuickItem *> *tabbed)
{
    QList<QQuickItem *> roots;
    for (const QString &name : rootNames) {
        QQuickItem *root = shownNamed(window, name);
        // shownNamed sees only the accessibility tree, so a root absent from it is looked up by
        // name here. That result has not passed showing(), hence the visibility test below.
        if (!root)
            root = platform::findElement(window, name);
        if (!root || !root->isVisible()) {
            qWarning("%s is not shown", qPrintable(name));
            return false;
        }
        roots << root;
    }
    auto inside = [&](const QQuickItem *item) {
        return std::any_of(roots.begin(), roots.end(), [item](const QQuickItem *root) { return within(item, root); });
    };
    // Ancestors of a root enclose it and so show along with it; without this exemption they would
    // be reported as exposed.
    auto above = [&](const QQuickItem *item) {
        return std::any_of(roots.begin(), roots.end(), [item](const QQuickItem *root) { return within(root, item); });
    };
    for (QAccessibleInterface *element : accessibleElements(window)) {
        QQuickItem *item = itemOf(element);
        if (!item || !showing(element) || above(item))
            continue;
        if (!inside(item)) {
            qWarning("covered but exposed: %s", qPrintable(describe(element)));
            return false;
        }
        if (interactive(element) && element->text(QAccessible::Name).trimmed().isEmpty()) {
            qWarning("no name: %s", qPrintable(describe(element)));
            return false;
        }
    }
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        if (!focused || !focused->isVisible() || !inside(focused)) {
            qWarning("Tab reached %s", qPrintable(describe(accessibleOf(focused))));
            return false;
        }
        // Each item is added once, in the order first reached, after whatever the list already
        // held.
        if (tabbed && !tabbed->contains(focused))
            tabbed->append(focused);
    }
    return true;
}

} // namespace testkit
