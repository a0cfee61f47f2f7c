#pragma once
// The home screen's way into the register: its buttons open the record list (fresh, with
// the newest entries) and the report form through those screens' own controllers.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace registry {

class RegisterEntrance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Any element of the layout; the screens are looked up in its window.
    Q_PROPERTY(QQuickItem *from READ from WRITE setFrom NOTIFY fromChanged)

public:
    using QObject::QObject;

    QQuickItem *from() const { return m_from; }
    void setFrom(QQuickItem *from);

    Q_INVOKABLE void openList();
    Q_INVOKABLE void openReport();

signals:
    void fromChanged();

private:
    template<typename Script>
    Script *controllerOf(const char *screenName) const;

    QPointer<QQuickItem> m_from;
};

} // namespace registry
