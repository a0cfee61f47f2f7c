#include "register/EntryCardLayout.h"

#include "platform/Elements.h"
#include "platform/LeanText.h"
#include "platform/PlatformFont.h"
#include "register/RowSight.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include <algorithm>

namespace registry {

namespace {

QString textOf(const QQuickItem *label) { return label ? label->property("text").toString() : QString(); }

} // namespace

EntryCardLayout::EntryCardLayout(QObject *parent) : QObject(parent) {}

void EntryCardLayout::componentComplete()
{
    m_row = qobject_cast<QQuickItem *>(parent());
    if (!m_row)
        return;
    m_name = platform::findElement(m_row, QStringLiteral("TyrantName"));
    m_year = platform::findElement(m_row, QStringLiteral("TyrantYear"));
    m_identifier = platform::findElement(m_row, QStringLiteral("TyrantID"));
    m_description = platform::findElement(m_row, QStringLiteral("TGDescriptionScrollView"));
    m_event = platform::findElementPath(m_row,
                                        {QStringLiteral("TGDescriptionScrollView"), QStringLiteral("Viewport"),
                                         QStringLiteral("Content"), QStringLiteral("TyrantEvent")});
    // Looked up once: a row can be named while the layout around it is taken down (it is shown
    // again as it leaves its parent), when its names can no longer be looked up.
    m_spokenName = QQmlProperty(m_row, QStringLiteral("Accessible.name"), qmlContext(m_row));
    // Drawn once the list sees the row near its view.
    setDrawn(false);
    // The list fills a row's texts while it is hidden and then shows it: that is when it is
    // placed and named. A watch on every text would cost each row more than all its bindings
    // did (a connection table per text). Going out of sight needs neither.
    connect(m_row, &QQuickItem::visibleChanged, this, [this] {
        if (!m_row->isVisible())
            return;
        place();
        describe();
    });
    // The texts follow the platform's font size; once they have taken a new one, the row is
    // placed again.
    static const int fontType = qmlTypeId("Parvellan", 1, 0, "PlatformFont");
    if (QQmlEngine *engine = qmlEngine(m_row); engine && fontType >= 0)
        if (auto *font = engine->singletonInstance<platform::PlatformFont *>(fontType))
            connect(font, &platform::PlatformFont::changed, this, &EntryCardLayout::place, Qt::QueuedConnection);
    connect(m_row, &QQuickItem::parentChanged, this, &EntryCardLayout::attachToParent);
    attachToParent();
    describe();
}

void EntryCardLayout::attachToParent()
{
    if (m_parent == m_row->parentItem())
        return;
    disconnect(m_parentWidth);
    m_parent = m_row->parentItem();
    if (m_parent) {
        m_parentWidth = connect(m_parent, &QQuickItem::widthChanged, this, &EntryCardLayout::place);
        RowSight::of(m_parent);
    }
    place();
}

void EntryCardLayout::setDrawn(bool drawn)
{
    if (drawn == m_drawn)
        return;
    m_drawn = drawn;
    for (QQuickItem *label : {m_name, m_year, m_identifier, m_event})
        if (auto *lean = qobject_cast<platform::LeanText *>(label))
            lean->setDrawn(drawn);
}

void EntryCardLayout::place()
{
    // Setting a wrapped text's width changes its height, which lands here again: once the
    // pass is over, the row is placed once more with the settled sizes.
    if (m_placing) {
        m_again = true;
        return;
    }
    m_placing = true;
    for (int pass = 0; pass < 3; ++pass) {
        m_again = false;
        const qreal width = std::max<qreal>(0, m_parent ? m_parent->width() - 2 * m_inset : m_row->width());
        m_row->setX(m_inset);
        m_row->setWidth(width);
        const qreal inner = std::max<qreal>(0, width - 2 * m_padding);
        qreal y = m_padding;
        qreal nameRight = width - m_padding;
        if (m_year) {
            m_year->setPosition({width - m_padding - m_year->implicitWidth(), m_padding});
            nameRight = m_year->x() - m_spacing;
        }
        if (m_name) {
            m_name->setPosition({m_padding, m_padding});
            m_name->setWidth(std::max<qreal>(0, nameRight - m_padding));
            y = m_name->y() + m_name->height() + m_spacing;
        }
        if (m_identifier) {
            m_identifier->setPosition({m_padding, y});
            m_identifier->setWidth(inner);
            y = m_identifier->y() + m_identifier->height() + m_spacing;
        }
        qreal bottom = y;
        if (m_description) {
            m_description->setPosition({m_padding, y});
            m_description->setWidth(inner);
            if (m_event) {
                m_event->setWidth(inner);
                m_description->setHeight(m_event->implicitHeight());
            }
            bottom = m_description->y() + m_description->height();
        }
        m_row->setHeight(bottom + m_padding);
        if (!m_again)
            break;
    }
    m_placing = false;
}

// One item of the list for a screen reader, read as a sighted user reads the card.
void EntryCardLayout::describe()
{
    QStringList parts;
    for (const QQuickItem *label : {m_name, m_year, m_identifier, m_event})
        if (const QString text = textOf(label); !text.isEmpty())
            parts << text;
    m_spokenName.write(parts.join(QStringLiteral(", ")));
}

} // namespace registry
