#include "register/Filters.h"

#include "platform/Elements.h"

#include <QVariant>

#include <algorithm>
#include <array>

namespace registry {

namespace {

// The full token list, in the order the tokens are removed; the shorter lists are the
// marked subsequences of it. "'" and "*" occur twice and both times count.
struct Token
{
    const char16_t *text;
    bool inR; // search request
    bool inN; // shop name
    bool inE; // description
};

// clang-format off
constexpr std::array<Token, 34> listS{{
    {u";", true, true, true},
    {u"|", true, true, true},
    {u"=", true, true, true},
    {u",", true, true, false},
    {u"<", true, true, true},
    {u">", true, true, true},
    {u"?", true, true, true},
    {u"*", true, false, true},
    {u"&", true, true, true},
    {u"%", true, true, true},
    {u"$", true, true, true},
    {u"@", true, true, true},
    {u"!", true, true, true},
    {u"'", true, true, true},
    {u"or", true, true, true},
    {u"^", true, true, true},
    {u"#", true, true, true},
    {u"_", true, true, true},
    {u"-", true, true, true},
    {u"+", true, true, true},
    {u"/", true, true, true},
    {u"'", true, true, true},
    {u"*", true, true, true},
    {u"(", true, true, false},
    {u")", true, true, false},
    {u"\"", false, true, true},
    {u"\\", false, true, true},
    {u"{", false, true, true},
    {u"}", false, true, true},
    {u"[", false, true, true},
    {u"]", false, true, true},
    {u"~", false, true, true},
    {u":", false, true, true},
    {u".", false, true, true},
}};
// clang-format on

enum class List { S, R, N, E };

struct FilterRow
{
    bool upperCase;
    bool trim;
    List tokens;
};

constexpr FilterRow row(Filter filter)
{
    switch (filter) {
    case Filter::SearchTyping: return {false, false, List::S};
    case Filter::SearchRequest: return {false, true, List::R};
    case Filter::ShopIdTyping: return {true, false, List::S};
    case Filter::ShopNameTyping: return {true, false, List::N};
    case Filter::DescriptionTyping: return {true, false, List::E};
    }
    return {false, false, List::S};
}

constexpr bool inList(const Token &token, List list)
{
    switch (list) {
    case List::S: return true;
    case List::R: return token.inR;
    case List::N: return token.inN;
    case List::E: return token.inE;
    }
    return false;
}

} // namespace

QString runFilter(Filter filter, QString text, const std::function<void(const QString &)> &step)
{
    const FilterRow f = row(filter);
    if (f.upperCase) {
        QString upper = text.toUpper();
        if (upper != text) {
            text = std::move(upper);
            if (step)
                step(text);
        }
    }
    for (const Token &token : listS) {
        if (!inList(token, f.tokens))
            continue;
        const QStringView t(token.text);
        if (!text.contains(t))
            continue;
        text.replace(t.toString(), QString());
        if (step)
            step(text);
    }
    return f.trim ? text.trimmed() : text;
}

void filterField(Filter filter, QObject *field)
{
    if (!field)
        return;
    runFilter(filter, platform::text(field), [field](const QString &t) {
        // A new text puts the caret at one end (a text area: the start), so typing on would
        // land in the wrong place. What a step removes is, as a rule, what was just typed
        // before the caret: the caret moves back by as much as the text shrank.
        const QVariant caret = field->property("cursorPosition");
        const qsizetype before = platform::text(field).size();
        platform::setText(field, t);
        if (caret.isValid())
            field->setProperty("cursorPosition", std::clamp<qsizetype>(caret.toInt() + t.size() - before, 0, t.size()));
    });
}

} // namespace registry
