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
    const bool known = m_reserved.contains(view);
    if (!(height > 0) || !std::isfinite(height)) {
        m_reserved.remove(view);
    } else {
        if (!known)
            connect(view, &QObject::destroyed, this, [this, view] { reserveBottom(view, 0); });
        m_reserved.insert(view, height);
    }
    if (known && !m_reserved.contains(view))
        disconnect(view, &QObject::destroyed, this, nullptr);
    recompute();
}

void AdLayer::recompute()
{
    qreal reserve = 0;
    for (qreal h : std::as_const(m_reserved))
        reserve = std::max(reserve, h);
    if (qFuzzyCompare(reserve + 1, m_reserve + 1))
        return;
    m_reserve = reserve;
    emit bannerReserveChanged();
}

} // namespace platform
