#include "form.h"

namespace parvellan {

const std::string* Form::get(std::string_view name) const {
  for (auto& p : fields)
    if (p.first == name) return &p.second;
  return nullptr;
}

bool parse_form(std::string_view body, std::vector<std::pair<std::string, std::string>>& out) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  auto decode = [&](std::string_view s, std::string& d) {
    d.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        d += ' ';
      } else if (s[i] == '%') {
        if (i + 2 >= s.size()) return false;
        int h = hex(s[i + 1]), l = hex(s[i + 2]);
        if (h < 0 || l < 0) return false;
        d += static_cast<char>(h * 16 + l);
        i += 2;
      } else {
        d += s[i];
      }
    }
    return true;
  };
  std::string_view rest(body);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string k, v;
    if (!decode(part.substr(0, eq), k)) return false;
    if (eq != std::string_view::npos && !decode(part.substr(eq + 1), v)) return false;
    bool seen = false;
    for (auto& p : out) seen = seen || p.first == k;
    if (!seen) out.emplace_back(std::move(k), std::move(v));
  }
  return true;
}

}  // namespace parvellan
