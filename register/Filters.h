#pragma once
// The five token filters that clean every text typed for the register before it can reach
// the service.

#include <QString>

#include <functional>

class QObject;

namespace registry {

enum class Filter {
    SearchTyping,      // MainCanvasScript.onSearchFieldTyping
    SearchRequest,     // the search text of a list request
    ShopIdTyping,      // AddRentTyrantScript.onTyrantIDInputTyping
    ShopNameTyping,    // AddRentTyrantScript.onTyrantNameInputTyping
    DescriptionTyping, // AddRentTyrantScript.onTyrantEVENTInputTyping
};

// One run of the filter over text. step is told the text after the upper-casing and after
// each token's removal (only when it changed), so that a field can show every step as it
// happens; the result is the final text, trimmed where the filter trims.
QString runFilter(Filter filter, QString text, const std::function<void(const QString &)> &step = {});

// A typing filter on a field's current text, each step written back to the field at once.
// The field's own text-change events that these writes cause are the filter's echo, not
// edits of the user's: they must not start another run (see FilterGuard).
void filterField(Filter filter, QObject *field);

// Keeps a typing handler from running again on the text its own run writes back.
class FilterGuard
{
public:
    explicit FilterGuard(bool &busy) : m_busy(busy), m_entered(!busy) { m_busy = true; }
    ~FilterGuard()
    {
        if (m_entered)
            m_busy = false;
    }
    FilterGuard(const FilterGuard &) = delete;
    FilterGuard &operator=(const FilterGuard &) = delete;
    bool entered() const { return m_entered; }

private:
    bool &m_busy;
    bool m_entered;
};

} // namespace registry
