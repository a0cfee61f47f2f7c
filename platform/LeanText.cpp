#include "platform/LeanText.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace platform {

LeanText::LeanText(QQuickItem *parent) : QQuickItem(parent) {}

void LeanText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    measure();
    draw();
    if (m_drawing)
        m_drawing->setProperty("text", m_text);
    emit textChanged();
}

void LeanText::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    measure();
    if (m_drawing)
        m_drawing->setProperty("font", m_font);
    emit fontChanged();
}

void LeanText::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    if (m_drawing)
        m_drawing->setProperty("color", m_color);
    emit colorChanged();
}

void LeanText::setWrapMode(WrapMode mode)
{
    if (mode == m_wrapMode)
        return;
    m_wrapMode = mode;
    measure();
    if (m_drawing)
        m_drawing->setProperty("wrapMode", int(m_wrapMode));
    emit wrapModeChanged();
}

void LeanText::setDrawn(bool drawn)
{
    if (drawn == m_drawn)
        return;
    m_drawn = drawn;
    if (m_drawn) {
        draw();
    } else if (m_drawing) {
        // Its laid-out text and its nodes go with it.
        QQuickItem *drawing = m_drawing;
        m_drawing = nullptr;
        if (LeanTextMaker *maker = LeanTextMaker::of(qmlEngine(this)))
            maker->release(drawing);
        else
            delete drawing;
    }
    emit drawnChanged();
}

void LeanText::componentComplete()
{
    QQuickItem::componentComplete();
    measure();
    draw();
}

void LeanText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width() && m_wrapMode != NoWrap && !m_measuring)
        measure();
    if (m_drawing && newGeometry.size() != oldGeometry.size())
        m_drawing->setSize(size());
}

void LeanText::measure()
{
    if (!isComponentComplete())
        return;
    LeanTextMaker *maker = LeanTextMaker::of(qmlEngine(this));
    if (!maker)
        return;
    // A wrapped label takes the width it is given, and as many lines as the text needs there;
    // a label on one line, or one not yet given a width, is as wide as its text.
    const bool wraps = m_wrapMode != NoWrap && widthValid() && width() > 0;
    const QSizeF size = maker->measure(m_text, m_font, m_wrapMode, wraps ? width() : -1);
    m_measuring = true;
    if (wraps)
        setImplicitHeight(size.height());
    else
        setImplicitSize(size.width(), size.height());
    m_measuring = false;
}

void LeanText::draw()
{
    if (!m_drawn || m_drawing || m_text.isEmpty() || !isComponentComplete())
        return;
    if (LeanTextMaker *maker = LeanTextMaker::of(qmlEngine(this)))
        m_drawing = maker->make(this, m_text, m_font, m_color, m_wrapMode);
}

namespace {

QQmlContext *context(const QQuickItem *item)
{
    return qmlContext(item) ? qmlContext(item) : qmlEngine(item)->rootContext();
}

} // namespace

LeanTextMaker::LeanTextMaker(QObject *parent) : QObject(parent) {}

// The measuring Text and the component go before the engine does.
LeanTextMaker::~LeanTextMaker()
{
    qDeleteAll(m_spare);
    delete m_measurer;
    delete m_component;
}

LeanTextMaker *LeanTextMaker::of(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    static const int type = qmlTypeId("Parvellan", 1, 0, "LeanTextMaker");
    auto *maker = type >= 0 ? engine->singletonInstance<LeanTextMaker *>(type) : nullptr;
    return maker && maker->ready(engine) ? maker : nullptr;
}

bool LeanTextMaker::ready(QQmlEngine *engine)
{
    if (m_component)
        return m_measurer != nullptr;
    m_component = new QQmlComponent(engine);
    m_component->setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
    m_measurer = qobject_cast<QQuickItem *>(m_component->create(engine->rootContext()));
    if (!m_measurer) {
        qWarning("LeanText: no Text item could be made: %s", qPrintable(m_component->errorString()));
        return false;
    }
    QQmlEngine::setObjectOwnership(m_measurer, QQmlEngine::CppOwnership);
    return true;
}

QSizeF LeanTextMaker::measure(const QString &text, const QFont &font, LeanText::WrapMode mode, qreal width)
{
    // Emptied first, so that the settings that follow lay out nothing: the text is laid out
    // once, when it is set.
    m_measurer->setProperty("text", QString());
    m_measurer->setProperty("font", font);
    m_measurer->setProperty("wrapMode", int(mode));
    if (width >= 0)
        m_measurer->setWidth(width);
    else
        m_measurer->resetWidth();
    m_measurer->setProperty("text", text);
    // Its width, not its implicit width: asked for that, a Text lays out every text twice from
    // then on. Without a width of its own it takes that of its text.
    return {m_measurer->width(), m_measurer->implicitHeight()};
}

QQuickItem *LeanTextMaker::make(QQuickItem *parent, const QString &text, const QFont &font, const QColor &color,
                                LeanText::WrapMode mode)
{
    const bool spare = !m_spare.isEmpty();
    QQuickItem *item
        = spare ? m_spare.takeLast() : qobject_cast<QQuickItem *>(m_component->beginCreate(context(parent)));
    if (!item)
        return nullptr;
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(parent);
    item->setParentItem(parent);
    // Its text is empty until the last: laid out once, when every setting is in place.
    item->setSize(parent->size());
    item->setProperty("font", font);
    item->setProperty("color", color);
    item->setProperty("wrapMode", int(mode));
    item->setProperty("text", text);
    if (!spare)
        m_component->completeCreate();
    return item;
}

void LeanTextMaker::release(QQuickItem *drawing)
{
    constexpr qsizetype kept = 64;
    if (m_spare.size() >= kept) {
        delete drawing;
        return;
    }
    // Out of the window, it holds no nodes; emptied, no laid-out text.
    drawing->setParentItem(nullptr);
    drawing->setParent(this);
    drawing->setProperty("text", QString());
    m_spare << drawing;
}

} // namespace platform
