// The operator's command line over a store: list, search and show entries
// (full addresses included), hide, restore and delete them.
#pragma once

#include <string>
#include <vector>

namespace parvellan {

// The words after "moderate"; the exit status.
int moderate(const std::vector<std::string> &args);

} // namespace parvellan
