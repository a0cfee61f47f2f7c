// The list request: one page of entries matching a search text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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
    // A search on its way, from its arrival to its answer.
    struct Search
    {
        Query q;
        std::string key;
        std::optional<std::uint64_t> version;
        std::chrono::steady_clock::time_point arrived;
        std::string client;
        Done done;
    };
    // Takes the time spent waiting off the search's bound; false (and the
    // search answered) when the slot came too late or not at all.
    static bool in_time(bool admitted, Search &s);
    // On a gate's thread.
    void on_thread(std::shared_ptr<Search> s);
    // On the request's loop, the gate's slot held without a thread.
    void on_loop(boost::asio::io_context &loop, std::shared_ptr<Search> s);
    Answer run_query(const Query &q, const std::string &key, std::optional<std::uint64_t> version);
    Answer page_answer(const ListResult &r, const std::string &key, std::optional<std::uint64_t> version);

    ListSettings settings_;
    AccessCheck &access_;
    Store &store_;
    SearchGate &gate_;
    PageCache &cache_;
    RequestLog &log_;
};

} // namespace parvellan
