// How the PostgreSQL store searches: the statements a search connection
// prepares, and the choice of them for a text, on one connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/src/page_anchors.h"
#include "service/src/pg_conn.h"
#include "service/src/rare_pieces.h"
#include "service/src/store.h"

namespace parvellan::pg {

// What an Entry is read from, in read_entries' order.
#define ENTRY_COLUMNS "e.id, e.name, e.ident, e.year, e.event, e.created_ms, e.address, e.status"
// The entry columns from column `at` on.
std::vector<Entry> read_entries(const Result &r, int at = 0);

// A LIKE pattern (ESCAPE '\') for the entries holding `s`.
std::string like_pattern(const std::string &s);

// The statements every search connection prepares.
std::vector<Prepared> search_statements();

// Searches on any connection that has search_statements(); shared by all
// of them, as it remembers page ends and how rare each piece is.
class Searcher
{
public:
    // One page of the query, on `c`, within the deadline (else an answer
    // that timed out). A connection the server dropped while idle is reset
    // and the search runs once more; other failures throw StoreError.
    ListResult search_on(Conn &c, const Query &q, std::chrono::steady_clock::time_point deadline);

private:
    ListResult search(Conn &c, const Query &q, std::chrono::steady_clock::time_point deadline, std::string &state);
    template<class InTime, class Send>
    std::vector<Entry> read_text_page(Conn &c, const Query &q, const PageAnchors::Seek &at, const std::string &match,
                                      std::string &state, const InTime &in_time, const Send &send);
    template<class InTime>
    std::optional<ListResult> read_text_page_at_guess(Conn &c, const Query &q, const std::string &match,
                                                      std::string &state, const InTime &in_time);
    template<class InTime>
    std::vector<std::u32string> rarest_pairs(Conn &c, const std::u32string &folded, std::string &state,
                                             const InTime &in_time);

    template<class InTime>
    std::vector<std::string> rarest_long_bases(Conn &c, const std::u32string &folded, std::string &state,
                                               const InTime &in_time);

    PageAnchors anchors_;
    RarePieces rare_;
    RarePieces rare_text_; // only its note of texts the walks missed
    RarePieces rare_long_; // long grams, and texts their walk missed
    RarePieces short_;     // only its note of walks whose page came out short
};

} // namespace parvellan::pg
