// Decoding of application/x-www-form-urlencoded bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvellan {

struct Form {
  std::vector<std::pair<std::string, std::string>> fields;  // in body order, names unique
  const std::string* get(std::string_view name) const;
};

// The first occurrence of a name wins. Returns false on a malformed escape.
bool parse_form(std::string_view body, std::vector<std::pair<std::string, std::string>>& out);

}  // namespace parvellan
