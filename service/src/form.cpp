/*
 * Turns a URL-encoded body into name and value pairs and looks a value up by name. parse_form
 * counts the parts first, then cuts the body at each '&', decodes both halves of a part and
 * appends the pair unless its name is already present. Form::get scans such pairs in order.
 */
#include "service/src/form.h"

#include <unordered_set>

namespace parvellan {
namespace {

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool decode(std::string_view s, std::string &d)
{
    d.clear();
    d.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            d += ' ';
        } else if (s[i] == '%') {
            // Both digits must lie inside s: for "%4", i + 2 equals the size and the escape is
            // refused, while "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= s.size())
                return false;
            const int h = hex(s[i + 1]), l = hex(s[i + 2]);
            if (h < 0 || l < 0)
                return false;
            d += static_cast<char>(h * 16 + l);
            i += 2;
        } else {
            d += s[i];
        }
    }
    return true;
}

// The non-empty parts between '&'s, counted before anything is decoded.
std::size_t count_parts(std::string_view body)
{
    std::size_t n = 0;
    bool in_part = false;
    for (char c : body) {
        if (c == '&') {
            in_part = false;
        } else if (!in_part) {
            in_part = true;
            ++n;
        }
    }
    return n;
}

} // namespace

const std::string *Form::get(std::string_view name) const
{
    for (auto &p : fields)
        if (p.first == name)
            return &p.second;
    return nullptr;
}

bool parse_form(std::string_view body, std::vector<std::pair<std::string, std::string>> &out)
{
    const std::size_t parts = count_parts(body);
    if (parts > kMaxFormFields)
        return false;
    // Reserved up front, the names stay where they are, and the set can
    // refer to them instead of holding copies.
    out.reserve(out.size() + parts);
    std::unordered_set<std::string_view> seen;
    seen.reserve(out.size() + parts);
    for (const auto &p : out)
        seen.insert(p.first);
    std::string_view rest(body);
    std::string k, v;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (part.empty())
            continue;
        // Only the first '=' splits, so "a=b=c" has the value "b=c"; without one, substr(0, npos)
        // takes the whole part as the name.
        const auto eq = part.find('=');
        if (!decode(part.substr(0, eq), k))
            return false;
        if (eq != std::string_view::npos) {
            if (!decode(part.substr(eq + 1), v))
                return false;
        } else {
            v.clear();
        }
        // Compared after decoding, so "%61" repeats "a", and a bad escape in a repeat still fails
        // the parse.
        if (seen.count(k))
            continue;
        out.emplace_back(std::move(k), std::move(v));
        // The view must refer to the stored name, not to k, which the next part overwrites.
        seen.insert(out.back().first);
        k = std::string();
        v = std::string();
    }
    return true;
}

} // namespace parvellan
