#pragma once
// The phone's back key and Escape close the topmost thing on the screen (a dialog, the
// full-screen ad, a panel, a register screen) exactly as its own close button does, so
// the controllers see the same handler run. One table for the whole layout, top first.
// On the home screen nothing is closed and the key goes on to the platform, which on a
// phone leaves the application.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace shell {

class BackKey : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

public:
    explicit BackKey(QObject *parent = nullptr);
    ~BackKey() override;

    // Presses the close button of the topmost open thing; false when none is open.
    Q_INVOKABLE bool closeTopmost();

    // The close button that the back key would press now; null on the home screen.
    QQuickItem *topmostCloser() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void classBegin() override {}
    void componentComplete() override;

private:
    QPointer<QQuickWindow> m_window;
    bool m_pressClosed = false; // the release of a handled press is the layout's too
};

} // namespace shell
