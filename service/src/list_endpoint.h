// The list request: one page of entries matching a search text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/src/access_code.h"
#include "service/src/endpoint.h"
#include "service/src/page_cache.h"
#include "service/src/request_log.h"
#include "service/src/search_gate.h"
#include "service/src/store.h"

namespace parvellan {

// False when no stored entry can hold the search text, folded or not
// (folding keeps its length and its control characters), whatever the
// store holds.
bool could_match(const std::u32string &folded);

struct ListSettings
{
    std::int64_t page_size = 20;
    std::chrono::milliseconds list_timeout{2000};
};

class ListEndpoint : public Endpoint
{
public:
    ListEndpoint(ListSettings settings, AccessCheck &access, Store &store, SearchGate &gate, PageCache &cache,
                 RequestLog &log);
    Handled handle(Request request) override;

private:
    // On the gate's threads.
    Answer run_query(const Query &q, const std::string &key, std::optional<std::uint64_t> version);

    ListSettings settings_;
    AccessCheck &access_;
    Store &store_;
    SearchGate &gate_;
    PageCache &cache_;
    RequestLog &log_;
};

} // namespace parvellan
