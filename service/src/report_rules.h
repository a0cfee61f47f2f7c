// What a reported value must be before it may be stored: everything here
// would either break the app's rules or corrupt the list encoding for
// every reader.
#pragma once

#include <cstddef>
#include <string>

#include "wire/protocol.h"

namespace parvellan {

// Why a trimmed value is refused, or nullptr.
const char* field_problem(const std::u32string& v, wire::LengthRule length);

// Four digits from 1900 to next year.
bool plausible_year(const std::u32string& y);

}  // namespace parvellan
