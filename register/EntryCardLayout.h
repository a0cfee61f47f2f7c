#pragma once
// Lays out one row of the record list: the shop's name with its year beside it, the masked
// identifier beneath, then the description, and sizes the row to fit its parent's width.
// The list holds up to a thousand rows at once; done in QML, this placement is a dozen
// bindings per row, each of which costs about a kilobyte. Here it is a few connections to the
// row itself, its parent and the platform's font: the row is placed when it is shown (the list
// fills it while hidden), when its parent's width changes and when the font size changes.
// Its lean texts are drawn only while the row is in or near the list's view (RowSight says
// when).

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace registry {

class EntryCardLayout : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Space left free on each side of the row within its parent.
    Q_PROPERTY(qreal inset MEMBER m_inset)
    // Space between the row's edge and its texts.
    Q_PROPERTY(qreal padding MEMBER m_padding)
    // Space between the name and the year, and between the texts one beneath the other.
    Q_PROPERTY(qreal spacing MEMBER m_spacing)

public:
    explicit EntryCardLayout(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Whether the row's texts are drawn; they keep their sizes either way.
    void setDrawn(bool drawn);

private:
    void attachToParent();
    void place();

    void describe();

    QQuickItem *m_row = nullptr;
    QPointer<QQuickItem> m_parent;
    QMetaObject::Connection m_parentWidth;
    QQuickItem *m_name = nullptr;
    QQuickItem *m_year = nullptr;
    QQuickItem *m_identifier = nullptr;
    QQuickItem *m_description = nullptr;
    QQuickItem *m_event = nullptr;
    QQmlProperty m_spokenName;
    qreal m_inset = 0;
    qreal m_padding = 0;
    qreal m_spacing = 0;
    bool m_placing = false;
    bool m_again = false;
    bool m_drawn = true;
};

} // namespace registry
