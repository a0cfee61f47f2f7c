#pragma once
// The layer above every screen where ads appear, and the room they take along the bottom
// edge. Screens keep bannerReserve free at their bottom so that a banner never covers
// what the user reads. A banner drawn by the application lives in this layer; a phone
// SDK's native view lives outside the window's items, so its adapter only reserves room.

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace platform {

class AdLayer : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qreal bannerReserve READ bannerReserve NOTIFY bannerReserveChanged)
    // A full-screen ad is showing: everything beneath it is out of reach, also for the
    // keyboard and screen readers, until it closes.
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)
    QML_ELEMENT

public:
    explicit AdLayer(QQuickItem *parent = nullptr);
    ~AdLayer() override;

    // The layer of the layout loaded last and still alive; null before any.
    static AdLayer *current();

    qreal bannerReserve() const { return m_reserve; }
    // Room a view takes along the bottom while it is shown; 0 (or the view's end) frees it.
    // Overlapping views share the strip, so the tallest one counts.
    void reserveBottom(const QObject *view, qreal height);

    bool covered() const { return !m_covering.isEmpty(); }
    // A view that covers the whole window while it lives (or until uncovered).
    void cover(const QObject *view, bool covering);

signals:
    void bannerReserveChanged();
    void coveredChanged();

protected:
    void componentComplete() override;

private:
    void recompute();
    void watch(const QObject *view);
    void forgetUnlessHeld(const QObject *view);

    QHash<const QObject *, qreal> m_reserved;
    QSet<const QObject *> m_covering;
    qreal m_reserve = 0;
    static QPointer<AdLayer> s_current;
};

} // namespace platform
