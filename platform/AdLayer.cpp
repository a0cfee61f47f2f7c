/*
 * Records which views take room at the bottom and which cover the window, and derives from them
 * the two values that screens bind to. A view is watched through its destroyed signal from its
 * first entry until neither container holds it, so no dangling key stays behind.
 */
#include "platform/AdLayer.h"

#include <algorithm>
#include <cmath>

namespace platform {

QPointer<AdLayer> AdLayer::s_current;

AdLayer::AdLayer(QQuickItem *parent) : QQuickItem(parent)
{
    // Only the ads themselves take touches; the layer lets everything else through.
    setAcceptedMouseButtons(Qt::NoButton);
}

AdLayer::~AdLayer() = default;

AdLayer *AdLayer::current() { return s_current; }

void AdLayer::componentComplete()
{
    QQuickItem::componentComplete();
    s_current = this;
}

void AdLayer::reserveBottom(const QObject *view, qreal height)
{
    if (!view)
        return;
    // Written as a negation so that NaN also frees the strip, since NaN > 0 is false.
    if (!(height > 0) || !std::isfinite(height)) {
        m_reserved.remove(view);
    } else {
        // Must come before the insert: watch() takes a view already held as connected and returns.
        watch(view);
        m_reserved.insert(view, height);
    }
    forgetUnlessHeld(view);
    recompute();
}

void AdLayer::cover(const QObject *view, bool covering)
{
    if (!view)
        return;
    const bool was = covered();
    if (covering) {
        watch(view);
        m_covering.insert(view);
    } else {
        m_covering.remove(view);
    }
    forgetUnlessHeld(view);
    if (covered() != was)
        emit coveredChanged();
}

void AdLayer::watch(const QObject *view)
{
    if (m_reserved.contains(view) || m_covering.contains(view))
        return;
    // A view that goes away frees its strip and uncovers the screens.
    connect(view, &QObject::destroyed, this, [this, view] {
        m_reserved.remove(view);
        const bool was = covered();
        m_covering.remove(view);
        recompute();
        if (covered() != was)
            emit coveredChanged();
    });
}

void AdLayer::forgetUnlessHeld(const QObject *view)
{
    if (!m_reserved.contains(view) && !m_covering.contains(view))
        disconnect(view, &QObject::destroyed, this, nullptr);
}

void AdLayer::recompute()
{
    qreal reserve = 0;
    for (qreal h : std::as_const(m_reserved))
        reserve = std::max(reserve, h);
    // The comparison is relative, which fails against 0, so both sides move up by 1: going from 50
    // to 0 compares 1 with 51.
    if (qFuzzyCompare(reserve + 1, m_reserve + 1))
        return;
    m_reserve = reserve;
    emit bannerReserveChanged();
}

} // namespace platform
