#pragma once
// A plain-text label for long lists: it holds its text, font and colour and takes the size
// the same text would take in a Text item, but it draws only while it is told to (while its
// row is in or near the view). Drawn, it holds a Text item that shows the text; undrawn, it
// holds no laid-out text and no scene-graph nodes. A list of a thousand rows keeps a few
// dozen of them drawn; the others cost little more than their strings.
//
// The text is never read as markup.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QTextOption>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;

namespace platform {

class LeanText : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(WrapMode wrapMode READ wrapMode WRITE setWrapMode NOTIFY wrapModeChanged)
    // Whether the text is drawn; while it is not, the label still has its size.
    Q_PROPERTY(bool drawn READ isDrawn WRITE setDrawn NOTIFY drawnChanged)

public:
    // As Text's wrap modes.
    enum WrapMode {
        NoWrap = QTextOption::NoWrap,
        Wrap = QTextOption::WrapAtWordBoundaryOrAnywhere,
        WrapAnywhere = QTextOption::WrapAnywhere,
    };
    Q_ENUM(WrapMode)

    explicit LeanText(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    WrapMode wrapMode() const { return m_wrapMode; }
    void setWrapMode(WrapMode mode);
    bool isDrawn() const { return m_drawn; }
    void setDrawn(bool drawn);

    // The Text item that draws the text, while there is one.
    QQuickItem *drawing() const { return m_drawing; }

signals:
    void textChanged();
    void fontChanged();
    void colorChanged();
    void wrapModeChanged();
    void drawnChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void measure();
    void draw();

    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    QPointer<QQuickItem> m_drawing;
    WrapMode m_wrapMode = NoWrap;
    bool m_drawn = true;
    bool m_measuring = false;
};

// Per engine: the one Text item that measures every lean label's text (a label measured is
// laid out there, and keeps only its size), and the component that makes the Text items of
// the drawn ones. Text's own layout, so that a label's size is the size its drawn text takes.
class LeanTextMaker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LeanTextMaker(QObject *parent = nullptr);
    ~LeanTextMaker() override;

    static LeanTextMaker *of(QQmlEngine *engine);

    // The size of the text laid out in width (none: on one line, as long as it is).
    QSizeF measure(const QString &text, const QFont &font, LeanText::WrapMode mode, qreal width);
    // A Text item showing the text, a child of parent.
    QQuickItem *make(QQuickItem *parent, const QString &text, const QFont &font, const QColor &color,
                     LeanText::WrapMode mode);
    // A Text item from make() that is no longer needed: kept for the next make() while few
    // are kept, so that a list moving on makes none.
    void release(QQuickItem *drawing);

private:
    bool ready(QQmlEngine *engine);

    QQmlComponent *m_component = nullptr;
    QQuickItem *m_measurer = nullptr;
    QList<QQuickItem *> m_spare;
};

} // namespace platform
