// Decoding of application/x-www-form-urlencoded bodies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvellan {

struct Form
{
    std::vector<std::pair<std::string, std::string>> fields; // in body order, names unique
    const std::string *get(std::string_view name) const;
};

// The protocol's forms have five fields at most; a body of thousands is an
// attack on the decoder, not a request.
inline constexpr std::size_t kMaxFormFields = 64;

// The first occurrence of a name wins; empty parts ("a=1&&b=2") are
// skipped. Returns false on a malformed escape or on more than
// kMaxFormFields fields, repeats included. Linear in the body's size.
bool parse_form(std::string_view body, std::vector<std::pair<std::string, std::string>> &out);

} // namespace parvellan
