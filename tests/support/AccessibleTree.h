#pragma once
// The layout as an assistive technology sees it, in process: the accessible interfaces Qt
// offers a screen reader, walked from the window down, and their actions done as the
// reader does them (no bus needed).

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace testkit {

// Call before the layout loads, so that items are made accessible as with a reader running.
void enableAccessibility();

// Every element of the window's tree, parents before children, in reading order.
QList<QAccessibleInterface *> accessibleElements(QQuickWindow *window);

// Reported as showing (not invisible), as a reader decides what to offer.
bool showing(QAccessibleInterface *element);
// Something the user can operate: an action besides taking focus, or an editable text.
bool interactive(QAccessibleInterface *element);
// The showing, interactive elements, with what they are for a failure message.
QList<QAccessibleInterface *> operable(QQuickWindow *window);
QString describe(QAccessibleInterface *element);

QQuickItem *itemOf(QAccessibleInterface *element);
QAccessibleInterface *accessibleOf(QQuickItem *item);
// Does a named action (QAccessibleActionInterface::pressAction() ...); false when the element
// does not offer it.
[[nodiscard]] bool doAction(QQuickItem *item, const QString &action);
[[nodiscard]] inline bool press(QQuickItem *item) { return doAction(item, QAccessibleActionInterface::pressAction()); }

// Is item inside ancestor (or the same)?
bool within(const QQuickItem *item, const QQuickItem *ancestor);

// The showing element of that name, as a reader finds it (names recur on several screens).
QQuickItem *shownNamed(QQuickWindow *window, const QString &name);

// What a reader and the Tab key can reach lies inside the named elements and nothing else
// is reported as showing; every operable element there has a name; forty presses of Tab
// stay inside. False, having said why in a warning, otherwise. The elements Tab reached go
// to tabbed when given.
[[nodiscard]] bool onlyReachable(QQuickWindow *window, const QStringList &rootNames,
                                 QList<QQuickItem *> *tabbed = nullptr);

} // namespace testkit
