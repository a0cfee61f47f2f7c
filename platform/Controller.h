#pragma once
// Common glue of the screen controllers. A controller is declared inside the screen it
// drives; the framework events it answers are:
//   created         the layout has been loaded (its parts hidden at launch may be made
//                   later: see completeLayout)
//   started         once, when its screen is first shown (at launch: after every
//                   controller has been created)
//   becameVisible   every time its screen is shown
// Hiding its screen ends its deferred routines for good.

#include "platform/Routine.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace platform {

class Controller : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // The screen this controller is attached to; by default the item it is declared in.
    Q_PROPERTY(QQuickItem *screen READ screen WRITE setScreen NOTIFY screenChanged)
    QML_ANONYMOUS

public:
    explicit Controller(QObject *parent = nullptr);
    ~Controller() override;

    QQuickItem *screen() const { return m_screen; }
    void setScreen(QQuickItem *screen);

    bool hasStarted() const { return m_started; }

signals:
    void screenChanged();

protected:
    virtual void created() {}
    virtual void started() {}
    virtual void becameVisible() {}

    // Element references: looked up by name once the layout is loaded. Inside the own
    // screen first, since names such as "TitleLBL" recur on several screens; then anywhere.
    QQuickItem *element(const char *name) const;
    // A screen or panel of the whole layout.
    QQuickItem *layoutElement(const char *name) const;

    // Makes the parts of the layout that are hidden at launch and made just after the first
    // frame, should they not exist yet; their elements can be looked up then.
    void completeLayout() const;

    RoutineSet &routines() { return m_routines; }

    void classBegin() override {}
    void componentComplete() override;

private:
    void onScreenVisibility();
    void shown();
    QObject *layoutRoot() const;

    QPointer<QQuickItem> m_screen;
    RoutineSet m_routines;
    bool m_complete = false;
    bool m_started = false;
    bool m_wasShown = false;
};

} // namespace platform
