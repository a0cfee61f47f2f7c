#pragma once
// Which rows of a scrolling list are in its view or within a view's height of it: those draw
// their texts, the others only hold them. One watches the rows under one parent, and decides
// again whenever the view moves or changes height, or the rows are placed anew.

#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;

namespace registry {

class EntryCardLayout;

class RowSight : public QObject
{
    Q_OBJECT

public:
    // The one for the rows under parent, made when first asked for.
    static RowSight *of(QQuickItem *rows);

public slots:
    void update();

private:
    explicit RowSight(QQuickItem *rows);

    QQuickItem *m_rows;
    // The nearest scrolling view around the rows; without one, every row is drawn.
    QPointer<QQuickItem> m_view;
    QList<QPointer<EntryCardLayout>> m_drawn;
};

} // namespace registry
