#pragma once
// The record list's controller seen from inside, for tests and benchmarks alone: the state
// behind what the screen shows, and pages applied without a server. The application itself
// reads none of this, so none of it is in the controller's own interface.

#include "register/MainCanvasScript.h"

#include <QQuickItem>
#include <QString>

namespace testkit {

class MainCanvasProbe
{
public:
    explicit MainCanvasProbe(registry::MainCanvasScript *list) : m_list(list) {}

    int currentPage() const { return m_list->CurrentPage; }
    int totalRow() const { return m_list->TotalRow; }
    bool needToLoadNextDataSet() const { return m_list->NeedToLoadNextDataSet; }
    bool isReady() const { return m_list->readyFlag; }
    // The row in that slot, or nullptr when the slot is free or out of range.
    QQuickItem *rowAt(int slot) const
    {
        return slot >= 0 && slot < registry::MainCanvasScript::RowSlots
            ? m_list->TyrantTempItem[static_cast<std::size_t>(slot)].data()
            : nullptr;
    }

    // Builds rows from a list body as an answer to a first page would.
    void applyFirstPage(const QString &body) { m_list->applyListBody(body); }
    // The same for the page after the last one, as if it had been asked for by dragging.
    void applyNextPage(const QString &body)
    {
        m_list->NeedToLoadNextDataSet = true;
        m_list->CurrentPage += 1;
        m_list->applyListBody(body);
    }

private:
    registry::MainCanvasScript *m_list;
};

} // namespace testkit
