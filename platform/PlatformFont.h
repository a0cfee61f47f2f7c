#pragma once
// The platform's text size as the layout sees it, kept current when the user changes the
// system font size while the app runs (Qt.application.font does not say it changed).

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace platform {

class PlatformFont : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Body text size in points (a font given in pixels is converted at 96 dots per inch).
    Q_PROPERTY(qreal pointSize READ pointSize NOTIFY changed)

public:
    explicit PlatformFont(QObject *parent = nullptr);

    qreal pointSize() const { return m_pointSize; }

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static qreal current();
    qreal m_pointSize;
};

} // namespace platform
