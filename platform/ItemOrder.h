#pragma once
// Where an item stands among its siblings, for a layout that moves items between parents:
// the order of siblings is the order in which a screen reader and Tab go through them, and
// QML itself can only append a moved item at the end.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace platform {

class ItemOrder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Nothing happens unless both items have the same parent.
    Q_INVOKABLE static void placeBefore(QQuickItem *item, QQuickItem *sibling);
    Q_INVOKABLE static void placeAfter(QQuickItem *item, QQuickItem *sibling);
};

} // namespace platform
