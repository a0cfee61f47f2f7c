#pragma once
// The application's view of the layout's elements. Controllers hold plain pointers to the
// elements the layout gives them and act on them only through these functions, which
// tolerate a missing element (the layout lacks it): they log once and do nothing.

#include <QString>
#include <QStringList>

#include <QRectF>

class QObject;
class QQmlComponent;
class QQuickItem;

namespace platform {

// Finds a descendant by objectName, through both the object tree and the visual tree.
QQuickItem *findElement(const QObject *root, const QString &name);
// Follows a path of names, each one a descendant of the previous.
QQuickItem *findElementPath(const QObject *root, const QStringList &path);

// Screens, panels and any element shown or hidden as a whole.
void show(QQuickItem *element);
void hide(QQuickItem *element);
void setShown(QQuickItem *element, bool shown);
bool isShown(const QQuickItem *element); // shown and inside a shown screen

// Labels and text input fields.
QString text(const QObject *element);
void setText(QObject *element, const QString &text);

// Buttons and other controls.
void setInteractable(QQuickItem *element, bool interactable);
bool isInteractable(const QQuickItem *element);

// Dropdowns: a list of option texts and the index of the selected one.
QStringList options(const QObject *dropdown);
void appendOptions(QObject *dropdown, const QStringList &texts); // keeps the selection
int selectedIndex(const QObject *dropdown);
QString optionText(const QObject *dropdown, int index); // empty when out of range

// Scrollbars of a scroll view, as a value from 1 (top) to 0 (bottom); below 0 or above 1
// while the view is dragged past an end. size is the handle's share of the track.
double scrollValue(const QQuickItem *scrollbar);
void setScrollValue(QQuickItem *scrollbar, double value);
double scrollSize(const QQuickItem *scrollbar);
void stopMovement(QQuickItem *scrollView);

// Toggles (check boxes, switches).
bool isOn(const QObject *toggle);
void setOn(QObject *toggle, bool on);

// Copies of an element made from a template (a Component of the layout), attached under a
// parent, which then owns them; destroyElement removes one at the next turn of the loop.
QQuickItem *copyElement(QQmlComponent *templ, QQuickItem *parent);
void destroyElement(QQuickItem *element);

// The element's rectangle in its parent's coordinates.
QRectF rectOf(const QQuickItem *element);
void setRect(QQuickItem *element, const QRectF &rect);

// Uniform scale of an element; 0 collapses it.
void setScale(QQuickItem *element, double scale);

// Runs every pending layout pass under root now instead of before the next frame, children
// first, so that a layout sees its children's final sizes.
void forceLayout(QQuickItem *root);

} // namespace platform
