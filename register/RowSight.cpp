#include "register/RowSight.h"

#include "register/EntryCardLayout.h"

#include <QQuickItem>

#include <limits>

namespace registry {

namespace {

bool hasSignal(const QObject *object, const char *signature)
{
    return object->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

} // namespace

RowSight *RowSight::of(QQuickItem *rows)
{
    if (!rows)
        return nullptr;
    if (auto *sight = rows->findChild<RowSight *>(QString(), Qt::FindDirectChildrenOnly))
        return sight;
    return new RowSight(rows);
}

RowSight::RowSight(QQuickItem *rows) : QObject(rows), m_rows(rows)
{
    for (QQuickItem *up = rows->parentItem(); up && !m_view; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            m_view = up;
    if (m_view) {
        // The rows move in the view when any item between them and the view moves: the view's
        // content as it scrolls, and whatever comes and goes above the rows within it.
        for (QQuickItem *up = rows; up && up != m_view; up = up->parentItem())
            connect(up, &QQuickItem::yChanged, this, &RowSight::update);
        connect(m_view, &QQuickItem::heightChanged, this, &RowSight::update);
    }
    // A column places its rows when it is polished, before each frame: decided then, a row
    // that comes into the view is drawn in the same frame.
    if (hasSignal(rows, "positioningComplete()"))
        connect(rows, SIGNAL(positioningComplete()), this, SLOT(update()));
    else
        connect(rows, &QQuickItem::childrenChanged, this, &RowSight::update);
}

void RowSight::update()
{
    constexpr qreal everywhere = std::numeric_limits<qreal>::max();
    qreal top = -everywhere, bottom = everywhere;
    if (m_view) {
        const qreal height = m_view->height();
        const QRectF near = m_view->mapRectToItem(m_rows, QRectF(0, -height, m_view->width(), 3 * height));
        top = near.top();
        bottom = near.bottom();
    }
    QList<QPointer<EntryCardLayout>> drawn;
    for (QQuickItem *row : m_rows->childItems()) {
        if (!row->isVisible() || row->y() + row->height() < top || row->y() > bottom)
            continue;
        if (auto *layout = row->findChild<EntryCardLayout *>(QString(), Qt::FindDirectChildrenOnly))
            drawn << layout;
    }
    for (const QPointer<EntryCardLayout> &was : std::as_const(m_drawn))
        if (was && !drawn.contains(was))
            was->setDrawn(false);
    for (const QPointer<EntryCardLayout> &layout : std::as_const(drawn))
        layout->setDrawn(true);
    m_drawn = drawn;
}

} // namespace registry
