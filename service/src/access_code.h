// The access code every request carries in its body.
#pragma once

#include <string_view>

#include "form.h"
#include "text.h"
#include "wire/protocol.h"

namespace parvellan {

// Exact, and in constant time so the answer's timing tells nothing.
inline bool carries_code(const Form& form, std::string_view code) {
  const std::string* given = form.get(wire::kPassCode);
  return given && text::constant_time_equal(*given, code);
}

}  // namespace parvellan
