/*
 * Restacks an item directly before or after a sibling in their parent's child list; a null item,
 * the same item twice or different parents leave the order as it is.
 */
#include "platform/ItemOrder.h"

#include <QQuickItem>

namespace platform {

namespace {

bool siblings(const QQuickItem *item, const QQuickItem *sibling)
{
    return item && sibling && item != sibling && item->parentItem() && item->parentItem() == sibling->parentItem();
}

} // namespace

void ItemOrder::placeBefore(QQuickItem *item, QQuickItem *sibling)
{
    if (siblings(item, sibling))
        item->stackBefore(sibling);
}

void ItemOrder::placeAfter(QQuickItem *item, QQuickItem *sibling)
{
    if (siblings(item, sibling))
        item->stackAfter(sibling);
}

} // namespace platform
