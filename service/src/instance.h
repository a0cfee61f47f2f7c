// One running service: its port, its store, its stop.
#pragma once

#include <string>
#include <vector>

#include "service/src/settings.h"
#include "service/src/store.h"

namespace parvellan {

// How this program opens a store, for serving and for moderating alike.
StoreOptions store_options(const Settings &s);

// Serves until a stop signal, or until the store refuses; the exit status,
// or the store's refusal thrown.
int serve(const std::vector<std::string> &args);

} // namespace parvellan
