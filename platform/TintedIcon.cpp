/*
 * Reads a PNG, tints a copy in memory and draws it as one textured scene-graph node. A change of
 * source, colour, window or pixel ratio leads to load(), which picks the file, prepares the image
 * and marks the texture stale. updatePaintNode() then makes a new texture from it at the next
 * frame.
 */
#include "platform/TintedIcon.h"

#include "platform/DebugLog.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>

namespace platform {

TintedIcon::TintedIcon(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

TintedIcon::~TintedIcon() = default;

void TintedIcon::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
    load();
}

void TintedIcon::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    load();
}

QString TintedIcon::variantFor(const QString &path, qreal devicePixelRatio, qreal *ratio)
{
    *ratio = 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last slash: in "a.b/icon" it belongs to the folder, and no
    // suffix may go there.
    if (devicePixelRatio <= 1 || dot <= path.lastIndexOf(QLatin1Char('/')))
        return path;
    for (int n = int(std::ceil(devicePixelRatio)); n >= 2; --n) {
        QString variant = path.left(dot) + QStringLiteral("@%1x").arg(n) + path.mid(dot);
        if (QFile::exists(variant)) {
            *ratio = n;
            return variant;
        }
    }
    return path;
}

void TintedIcon::componentComplete()
{
    QQuickItem::componentComplete();
    load();
}

void TintedIcon::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // A scene change also arrives with a null window when the item leaves its scene; there is
    // nothing to load for then.
    if (change == ItemDevicePixelRatioHasChanged || (change == ItemSceneChange && data.window))
        load();
}

void TintedIcon::load()
{
    // Setters called during creation stop here, and componentComplete() loads once with every
    // property in place.
    if (!isComponentComplete())
        return;
    const qreal wanted = window() ? window()->effectiveDevicePixelRatio() : 1;
    QString path
        = m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path() : m_source.toLocalFile();
    if (path.isEmpty() && m_source.scheme().isEmpty())
        path = m_source.toString();
    qreal ratio = 1;
    const QString file = path.isEmpty() ? QString() : variantFor(path, wanted, &ratio);
    // A new colour, or a new window of the same pixel ratio, tints the image already read.
    if (file != m_readFile || (m_read.isNull() && !file.isEmpty())) {
        m_read = QImage();
        if (!file.isEmpty()) {
            QImageReader reader(file, "png");
            reader.setAutoDetectImageFormat(false);
            m_read = reader.read();
            if (m_read.isNull())
                PARVELLAN_WARNING(lcPlatform) << "cannot read the icon " << path << ": " << reader.errorString();
        }
        // Kept after a failed read too: the null m_read makes the next load() try the file again.
        m_readFile = file;
        m_loadedRatio = ratio;
    }
    QImage image = m_read;
    if (!image.isNull() && m_color.alpha() > 0) {
        // Read as it is stored (grey levels and alpha), which a painter cannot draw on.
        image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // SourceIn takes the colour from the fill and scales it by the alpha already in the image.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), m_color);
    }
    m_image = image;
    m_textureStale = true;
    // In logical units: an @2x image 48 pixels wide gives an implicit width of 24.
    setImplicitSize(image.width() / m_loadedRatio, image.height() / m_loadedRatio);
    update();
}

// With the threaded render loop this runs on the render thread while the GUI thread is blocked, so
// m_image and m_textureStale need no lock.
QSGNode *TintedIcon::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // A new node has no texture, even if the image is unchanged.
        m_textureStale = true;
    }
    if (m_textureStale) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_textureStale = false;
    }
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(QRectF(0, 0, width(), height()));
    node->setSourceRect(QRectF(QPointF(), m_image.size()));
    return node;
}

} // namespace platform
