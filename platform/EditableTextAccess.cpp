#include "platform/EditableTextAccess.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// What Qt Quick made for the item, with the editable-text interface beside it. Everything
// but editing is Qt Quick's own answer, so that role, state, tree, text, actions and the
// events the item sends stay as they were.
//
// Qt Quick's interface stays in the accessible cache under its own id (it was made through
// QAccessible::queryAccessibleInterface), and the cache deletes both with the item: this
// one only borrows it.
class EditableTextAccess : public QAccessibleInterface, public QAccessibleEditableTextInterface
{
public:
    EditableTextAccess(QQuickItem *item, QAccessibleInterface *quick) : m_item(item), m_quick(quick) {}

    bool isValid() const override { return m_item && m_quick->isValid(); }
    QObject *object() const override { return m_item; }
    QWindow *window() const override { return m_quick->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match
                                                                          = QAccessible::AllRelations) const override
    {
        return m_quick->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_quick->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_quick->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_quick->parent(); }
    QAccessibleInterface *child(int index) const override { return m_quick->child(index); }
    int childCount() const override { return m_quick->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_quick->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return m_quick->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { m_quick->setText(t, text); }
    QRect rect() const override { return m_quick->rect(); }
    QAccessible::Role role() const override { return m_quick->role(); }
    QAccessible::State state() const override { return m_quick->state(); }
    QColor foregroundColor() const override { return m_quick->foregroundColor(); }
    QColor backgroundColor() const override { return m_quick->backgroundColor(); }
    void virtual_hook(int id, void *data) override { m_quick->virtual_hook(id, data); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::EditableTextInterface) {
            if (void *own = m_quick->interface_cast(type))
                return own; // a later Qt that edits by itself
            return editable() ? static_cast<QAccessibleEditableTextInterface *>(this) : nullptr;
        }
        return m_quick->interface_cast(type);
    }

    void deleteText(int startOffset, int endOffset) override
    {
        if (editable())
            remove(startOffset, endOffset);
    }
    void insertText(int offset, const QString &text) override
    {
        if (editable())
            insert(offset, text);
    }
    // Two edits, as selecting and typing over would be to the app: its filters see the text
    // without the old part first.
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (!editable())
            return;
        remove(startOffset, endOffset);
        insert(std::clamp(std::min(startOffset, endOffset), 0, length()), text);
    }

private:
    // A field the user could type into now. A TextEdit showing rich text or markdown is left
    // alone: its offsets and its insert() are not plain text.
    bool editable() const
    {
        if (!m_item || !m_item->isEnabled() || m_item->property("readOnly").toBool())
            return false;
        const QVariant format = m_item->property("textFormat");
        return !format.isValid() || format.toInt() == 0; // PlainText in TextEdit and Text alike
    }
    int length() const { return int(m_item->property("length").toInt()); }
    void remove(int start, int end)
    {
        QMetaObject::invokeMethod(m_item, "remove", Q_ARG(int, std::clamp(start, 0, length())),
                                  Q_ARG(int, std::clamp(end, 0, length())));
    }
    void insert(int offset, const QString &text)
    {
        if (offset >= 0 && offset <= length())
            QMetaObject::invokeMethod(m_item, "insert", Q_ARG(int, offset), Q_ARG(QString, text));
    }

    QPointer<QQuickItem> m_item;
    QAccessibleInterface *m_quick;
};

bool isTextField(const QObject *object)
{
    return object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit");
}

// The item whose interface Qt Quick is being asked for, from within this factory.
QObject *askingQuickFor = nullptr;

QAccessibleInterface *textFieldFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || item == askingQuickFor || !isTextField(item))
        return nullptr;
    // Asked first (installed last), this one lets Qt Quick make its interface and wraps it.
    QObject *const outer = std::exchange(askingQuickFor, item);
    QAccessibleInterface *quick = QAccessible::queryAccessibleInterface(item);
    askingQuickFor = outer;
    return quick ? new EditableTextAccess(item, quick) : nullptr;
}

} // namespace

void installEditableTextAccess()
{
    static const bool installed = [] {
        QAccessible::installFactory(&textFieldFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace platform
