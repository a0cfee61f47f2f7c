/*
 * Runs one operator command against the store and returns its exit status. The words left over
 * from option parsing pick the command; its numbers and search text are checked before the store
 * is opened, so a mistyped command throws std::invalid_argument without touching the database.
 * Listings and searches print one tab-separated line per entry, while the commands on a single
 * entry share one path that reports whether the entry was found.
 */
#include "service/src/moderate.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "service/src/instance.h"
#include "service/src/list_endpoint.h"
#include "service/src/settings.h"
#include "service/src/store.h"
#include "service/src/text.h"

namespace parvellan {
namespace {

std::int64_t parse_id(const std::string &s)
{
    // stoll stops at the first character it can't use, so "12x" gives 12 with used at 2 against a
    // size of 3 and is refused. On empty or overflowing input it throws and n stays -1, which the
    // range check refuses even where used equals the size of an empty string.
    std::size_t used = 0;
    long long n = -1;
    try {
        n = std::stoll(s, &used);
    } catch (const std::exception &) {}
    if (used != s.size() || n < 1)
        throw std::invalid_argument("not an entry number: \"" + s + "\"");
    return n;
}

// Stored values may hold tabs and line ends; escaped, one report stays one
// line and its fields stay in their columns.
void print_line(const Entry &e)
{
    std::cout << e.id << '\t' << (e.status == Status::Hidden ? "hidden" : "listed") << '\t'
              << text::iso8601_utc(e.created_ms) << '\t' << e.address << '\t' << e.year << '\t'
              << text::escape_listing_field(e.name) << '\t' << text::escape_listing_field(e.ident) << '\t'
              << text::escape_listing_field(e.event) << '\n';
}

// One entry whole, a field a line, for the operator's eyes only: the
// address is the full one.
void print_whole(const Entry &e)
{
    std::cout << "entry: " << e.id << "\nstatus: " << (e.status == Status::Hidden ? "hidden" : "listed")
              << "\ndate: " << text::iso8601_utc(e.created_ms) << "\naddress: " << e.address
              << "\nname: " << text::escape_listing_field(e.name)
              << "\nidentifier: " << text::escape_listing_field(e.ident) << "\nyear: " << e.year
              << "\ndescription: " << text::escape_listing_field(e.event) << '\n';
}

// `at` is the index where the optional limit would stand: 1 for list, 2 for search, whose text
// comes first. With "list 20", rest has two words and rest[1] gives 20; "list" alone gives 50, and
// "list 0" is refused by parse_id.
std::int64_t parse_limit(const std::vector<std::string> &rest, std::size_t at)
{
    if (rest.size() > at + 1)
        throw std::invalid_argument(rest[0] + " takes one of N or \"all\" after its words");
    if (rest.size() == at + 1)
        return rest[at] == "all" ? INT64_MAX : parse_id(rest[at]);
    return 50;
}

constexpr const char *kModerateWords
    = "moderate needs list [N|all], search TEXT [N|all], show ID, hide ID, restore ID or delete ID";

} // namespace

int moderate(const std::vector<std::string> &args)
{
    auto parsed = parse_args(args, true);
    if (parsed.help) {
        std::cout << usage();
        return 0;
    }
    auto &rest = parsed.rest;
    if (parsed.settings.database.empty())
        throw std::invalid_argument("moderate needs --database");
    if (rest.empty())
        throw std::invalid_argument(kModerateWords);
    const std::string &cmd = rest[0];
    if (cmd == "list") {
        const std::int64_t limit = parse_limit(rest, 1);
        auto store = open_store(parsed.settings.database, store_options(parsed.settings));
        for (const auto &e : store->all_entries(limit, 0))
            print_line(e);
        return 0;
    }
    // A search without its text fails this test and falls through to the final throw.
    if (cmd == "search" && rest.size() >= 2) {
        // The app's search: the same decoding and folding, hidden entries too.
        auto decoded = text::decode_search(rest[1]);
        if (!decoded)
            throw std::invalid_argument("the search text is not UTF-8 or holds a NUL");
        const std::int64_t limit = parse_limit(rest, 2);
        const std::u32string folded = text::fold(*decoded);
        // The app's rule for a text no stored value can hold, too.
        if (!could_match(folded))
            return 0;
        auto store = open_store(parsed.settings.database, store_options(parsed.settings));
        for (const auto &e : store->find_entries(folded, limit))
            print_line(e);
        return 0;
    }
    // Exactly one ID is required, so "delete 5 6" changes nothing and ends in the error below.
    if ((cmd == "show" || cmd == "hide" || cmd == "restore" || cmd == "delete") && rest.size() == 2) {
        const std::int64_t id = parse_id(rest[1]);
        auto store = open_store(parsed.settings.database, store_options(parsed.settings));
        bool found = false;
        if (cmd == "show") {
            const auto e = store->entry(id);
            if (e)
                print_whole(*e);
            found = e.has_value();
        } else {
            // Both calls report whether the entry exists, which decides between the "done" line
            // and exit status 1.
            found = cmd == "delete" ? store->remove(id)
                                    : store->set_status(id, cmd == "hide" ? Status::Hidden : Status::Listed);
        }
        if (!found) {
            std::cerr << "no entry " << id << '\n';
            return 1;
        }
        if (cmd != "show")
            std::cout << cmd << ' ' << id << ": done\n";
        return 0;
    }
    throw std::invalid_argument(kModerateWords);
}

} // namespace parvellan
