#pragma once
// A small one-colour icon from an image file of the resources, drawn in a colour of the
// theme: what Qt Quick's own tinted image draws, pixel for pixel, for files that come in
// @2x, @3x, ... variants for denser screens.
//
// It reads its file itself, as a PNG: an Image element asks every image-format plugin in
// turn whether it reads the file, which loads them all, a cost the launch should not pay for
// one arrow.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace platform {

class TintedIcon : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // A qrc: URL (or a file of the resources, ":/..."), of a PNG image.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // Every pixel of the image in this colour, keeping the image's alpha.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TintedIcon(QQuickItem *parent = nullptr);
    ~TintedIcon() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The variant of the file for that pixel ratio and its own ratio: name@3x.png for 2.5,
    // falling back to lower ones and finally to the file itself.
    static QString variantFor(const QString &path, qreal devicePixelRatio, qreal *ratio);

signals:
    void sourceChanged();
    void colorChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void load();

    QUrl m_source;
    QColor m_color;
    QImage m_read; // as read from m_readFile, untinted
    QString m_readFile;
    QImage m_image;
    qreal m_loadedRatio = 1;
    bool m_textureStale = true;
};

} // namespace platform
