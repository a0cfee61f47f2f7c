// The operator's moderation commands on a real store: a dispute is found
// by the shop's name or identifier (`moderate search`), read whole
// (`moderate show`), then hidden or deleted.
#include <algorithm>
#include <set>
#include <sstream>

#include "tests/service/harness.h"

using namespace harness;

namespace {

const std::string kEvent = "A description long enough to pass";

// Puts "moderate --database <path>" ahead of the caller's arguments, so {"show", "5"} runs as
// moderate --database <path> show 5, against the same store that svc uses.
Finished moderate(const Service &svc, std::vector<std::string> args)
{
    args.insert(args.begin(), {"moderate", "--database", svc.database()});
    return run_program(args);
}

// getline drops the newline and adds no empty entry after a final one, so empty output gives an
// empty vector and size() is the number of printed lines.
std::vector<std::string> lines_of(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The first column (entry number) of each line.
std::vector<std::string> ids_of(const std::string &out)
{
    std::vector<std::string> ids;
    // A line with no tab is kept whole, because find then gives npos and substr runs to the end.
    for (auto &l : lines_of(out))
        ids.push_back(l.substr(0, l.find('\t')));
    return ids;
}

void search_finds_what_the_app_finds()
{
    Service svc(env().new_database(), {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit", "0"});
    struct Report
    {
        std::string name, ident, event;
    };
    // Insertion order matters: the expected names below are newest first, so they run from the
    // bottom of this table up. "TW-100%" and "DE_7" carry the SQL LIKE wildcards, and the Gamma
    // entry a raw newline and tab.
    const std::vector<Report> reports = {
        {"Alpha Shop", "Beta-1", kEvent},
        {"台北黑店", "TW-100%", "價格不透明，結帳時多收了錢，店員態度也很差勁"},
        {"Ärger Laden", "DE_7", "Überteuert und unfreundlich, nie wieder dort"},
        {"Gamma store", "G-1", "Line one of the story\nline two\tand a tab"},
        {"Hidden shop", "H-1", kEvent},
    };
    for (std::size_t i = 0; i < reports.size(); ++i)
        CHECK_EQ(svc.insert(reports[i].name, reports[i].ident, reports[i].event, "2021",
                            "198.51.100." + std::to_string(10 + i))
                     .body,
                 "OK");
    // Only the first character of the row is taken, which relies on entry numbers of one digit in
    // this small new store. at(0) throws if the search printed nothing.
    const std::string hidden = lines_of(moderate(svc, {"search", "hidden shop"}).out).at(0).substr(0, 1);
    CHECK_EQ(moderate(svc, {"hide", hidden}).status, 0);

    // Each search finds what the app's list finds, and the hidden entry
    // besides, marked: one line an entry, newest first.
    struct Case
    {
        std::string search;
        std::vector<std::string> names; // newest first, the hidden one included
    };
    // "%" and "_" must match literally: as wildcards they would return all five entries instead of
    // one. "über" and "ä" need case folding beyond ASCII, and "über" is found only in a
    // description. "shopbeta" would match Alpha Shop if name and identifier were simply joined.
    const std::vector<Case> cases = {
        {"shop", {"Hidden shop", "Alpha Shop"}},
        {"SHOP", {"Hidden shop", "Alpha Shop"}},
        {"beta-1", {"Alpha Shop"}},
        {"黑店", {"台北黑店"}},
        {"黑", {"台北黑店"}},
        {"100%", {"台北黑店"}},
        {"%", {"台北黑店"}},
        {"_", {"Ärger Laden"}},
        {"über", {"Ärger Laden"}},
        {"ä", {"Ärger Laden"}},
        {"two\tand", {"Gamma store"}},
        {"shopbeta", {}}, // not across the fields
        {"alpha shopbeta-1", {}},
        {"nothing like it", {}},
    };
    for (const auto &c : cases) {
        auto r = moderate(svc, {"search", c.search});
        CHECK_EQ(r.status, 0);
        std::vector<std::string> names;
        std::set<std::string> listed_ids;
        for (auto &l : lines_of(r.out)) {
            std::vector<std::string> cols;
            std::istringstream in(l);
            for (std::string col; std::getline(in, col, '\t');)
                cols.push_back(col);
            // A raw tab from the Gamma description would make nine columns here, and a raw newline
            // would split its row in two.
            CHECK_EQ(cols.size(), 8u);
            // Keeps the reads of cols[5] and cols[1] in range when a row is malformed.
            if (cols.size() != 8)
                continue;
            names.push_back(cols[5]);
            CHECK_EQ(cols[1], cols[5] == "Hidden shop" ? "hidden" : "listed");
            if (cols[1] == "listed")
                listed_ids.insert(cols[0]);
        }
        if (names != c.names)
            std::cerr << "   search " << show(c.search) << ": " << show(names) << std::endl;
        CHECK(names == c.names);
        // Compared as sets, since order was already checked through names. The hidden entry is
        // left out of listed_ids, so for "shop" the app must return Alpha Shop alone.
        std::set<std::string> app_ids;
        for (auto &rec : parse_list(svc.list(c.search, 1).body))
            app_ids.insert(rec.at("TyrantNo:"));
        CHECK(app_ids == listed_ids);
    }
    CHECK_EQ(moderate(svc, {"search", ""}).out, moderate(svc, {"list", "all"}).out);
    // Three entries contain an "s" (Alpha, Gamma and Hidden), so two rows show that the count cuts
    // the result.
    CHECK_EQ(ids_of(moderate(svc, {"search", "s", "2"}).out).size(), 2u);
    CHECK_EQ(moderate(svc, {"search", "s", "all"}).status, 0);
    // A search holding what no stored value can hold finds nothing.
    CHECK_EQ(moderate(svc,
                      {"search",
                       "Alpha Shop\x1f"
                       "Beta"})
                 .out,
             "");
    // The byte 0xff never occurs in valid UTF-8. It is refused with status 2, like a missing term
    // or a count that isn't a number, whereas a search without matches still ends with 0.
    CHECK_EQ(moderate(svc, {"search", "\xff"}).status, 2);
    CHECK_EQ(moderate(svc, {"search"}).status, 2);
    CHECK_EQ(moderate(svc, {"search", "shop", "many"}).status, 2);
}

void show_one_whole()
{
    Service svc(env().new_database(), {"--trusted-proxy", "127.0.0.1"});
    CHECK_EQ(
        svc.insert("Gamma store", "G-1", "Line one of the story\nline two\tand a tab", "2019", "2001:db8:5:6::7").body,
        "OK");
    // The store holds a single entry, so the first row is the one just inserted.
    const std::string id = ids_of(moderate(svc, {"list"}).out).at(0);
    auto r = moderate(svc, {"show", id});
    CHECK_EQ(r.status, 0);
    auto lines = lines_of(r.out);
    CHECK_EQ(lines.size(), 8u);
    if (lines.size() == 8) {
        CHECK_EQ(lines[0], "entry: " + id);
        CHECK_EQ(lines[1], "status: listed");
        // The date varies by run, so only its shape is checked. rfind with position 0 is a prefix
        // test, and back() is reached only once that prefix has matched.
        CHECK(lines[2].rfind("date: 20", 0) == 0 && lines[2].back() == 'Z');
        CHECK_EQ(lines[3], "address: 2001:db8:5:6::7"); // whole, unlike the app's list
        CHECK_EQ(lines[4], "name: Gamma store");
        CHECK_EQ(lines[5], "identifier: G-1");
        CHECK_EQ(lines[6], "year: 2019");
        CHECK_EQ(lines[7], "description: Line one of the story\\nline two\\tand a tab"); // a report adds no line
    }
    CHECK_EQ(moderate(svc, {"hide", id}).status, 0);
    // A hidden entry can still be shown; only its status line changes.
    CHECK(moderate(svc, {"show", id}).out.find("status: hidden\n") != std::string::npos);
    auto missing = moderate(svc, {"show", "999"});
    // Status 1 means a well-formed number with no entry behind it; a malformed or absent number
    // gives 2.
    CHECK_EQ(missing.status, 1);
    CHECK(missing.err.find("no entry 999") != std::string::npos);
    CHECK_EQ(moderate(svc, {"show", "x"}).status, 2);
    CHECK_EQ(moderate(svc, {"show"}).status, 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Each test starts its own Service on its own new_database(), so neither relies on entries
    // left by the other.
    return run(
        argc, argv,
        {{"search finds what the app finds", search_finds_what_the_app_finds}, {"show one whole", show_one_whole}});
}
