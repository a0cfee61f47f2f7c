// The entry list as the app reads it.
#pragma once

#include <string>
#include <vector>

#include "service/src/store.h"

namespace parvellan {

// Every entry with all eight keys in their order, each entry followed by
// the entry separator; addresses masked.
std::string encode_list(const std::vector<Entry> &entries);

} // namespace parvellan
