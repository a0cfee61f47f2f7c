// The wire protocol, end to end: every insert outcome, the list encoding,
// search, paging, moderation and the HTTP-level refusals.
#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "tests/service/harness.h"

using namespace harness;

namespace {

// 33 UTF-16 units, so inside the 20 to 200 the service accepts. Cases that test some other field
// send it as filler, so the event cannot be what refuses them.
const std::string kEvent = "A description long enough to pass"; // >= 20 units

std::string addr(int n) { return "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1); }

// Distinct addresses per insert so only the check under test can refuse.
std::vector<std::string> proxy_flags(int min_interval, int daily)
{
    // A zero lifts the limit instead of forbidding reports: scenarios that pass 0, 0 expect OK
    // throughout. The proxy entry names loopback, where the tests connect from, so that the
    // address given with an insert is the one the limits count.
    return {"--trusted-proxy", "127.0.0.1",          "--min-interval", std::to_string(min_interval),
            "--daily-limit",   std::to_string(daily)};
}

// Keeps the order of the reply, so comparing the result with a list also checks sorting. A "No
// rows" body is expected to give an empty vector, and a record without a name throws from at()
// instead of being skipped.
std::vector<std::string> names_of(const Reply &r)
{
    std::vector<std::string> out;
    for (auto &rec : parse_list(r.body))
        out.push_back(rec.at("TyrantName:"));
    return out;
}

// Runs one table of reports in order against one store, then the cases that need a missing field,
// a reused address or a failing store. The order matters: the DUPLICATE row needs the first row
// stored, and the later "666" needs its address used moments before. A second service then covers
// the daily limit.
void insert_outcomes()
{
    // A 30 second interval with no daily limit: a report from a used address is refused, which is
    // why the rows below take a fresh one.
    Service svc(env().new_database(), proxy_flags(30, 0));
    // Pairs on either side of the upper limits: 20 units for the name, 70 for the ident, 200 for
    // the event. The lower limits of 2, 2 and 20 are tested with literals in the table.
    const std::string n20(20, 'N'), n21(21, 'N'), i70(70, 'I'), i71(71, 'I'), e200(200, 'E'), e201(201, 'E');
    struct Case
    {
        std::string name, ident, event, year, code, address, expect;
    };
    // Advanced once per row. Braced initialisers are evaluated left to right, so the first row
    // gets addr(1), which the interval check further down relies on.
    int a = 0;
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xae"
    // directly before "EXE" would be read as one longer escape. The row with an embedded NUL
    // passes its length, 8, since construction from a plain literal would stop at "SHOP". The
    // DUPLICATE row also changes the year from 2021 to 2020, showing that the year does not make a
    // report a new one.
    const std::vector<Case> cases = {
        {"SHOP ONE", "ID-1", kEvent, "2021", kCode, addr(++a), "OK"},
        // Same report after trimming and upper-casing, from elsewhere.
        {"  shop one ", "id-1", " " + kEvent + "  ", "2020", kCode, addr(++a), "DUPLICATE"},
        {"SHOP TWO", "ID-2", kEvent, "2021", "wrong", addr(++a), "FAIL1"},
        {"SHOP TWO", "ID-2", kEvent, "2021", "", addr(++a), "FAIL1"},
        {"SHOP TWO", "ID-2", kEvent, "2021", kCode + "x", addr(++a), "FAIL1"},
        {"S", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"  S  ", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {n21, "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "I", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", i71, kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", std::string(19, 'e'), "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", "   " + std::string(19, 'e') + "   ", "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", e201, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", kEvent, "abcd", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", kEvent, "1800", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", kEvent, "3021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", kEvent, "", kCode, addr(++a), "FAIL2"},
        {"SHOP||TWO", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", kEvent + ";;;", "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO|", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "Status:1", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", kEvent + " TyrantNo:9", "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP TWO", "ID-2", kEvent + " EstablishedIP:", "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP \xff\xfe", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP \xc0\xaf", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},     // overlong "/"
        {"SHOP \xed\xa0\x80", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"}, // surrogate
        {std::string("SHOP\0TWO", 8), "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"},
        {"SHOP \xc2\x80TWO", "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"}, // U+0080
        {"SHOP TWO",
         "ID-\xc2\x9b"
         "31m",
         kEvent, "2021", kCode, addr(++a), "FAIL2"}, // U+009B, CSI
        {"SHOP TWO", "ID-2", kEvent + "\x7f", "2021", kCode, addr(++a), "FAIL2"},
        // Direction controls: an override, an isolate, a mark and the Arabic letter mark.
        {"RTL\xe2\x80\xae"
         "EXE.LIVE",
         "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"}, // U+202E
        {"SHOP TWO",
         "AB\xe2\x81\xa6"
         "1234",
         kEvent, "2021", kCode, addr(++a), "FAIL2"},                                      // U+2066
        {"SHOP TWO", "ID-2", kEvent + "\xe2\x80\x8f", "2021", kCode, addr(++a), "FAIL2"}, // U+200F
        {"SHOP \xd8\x9c"
         "TWO",
         "ID-2", kEvent, "2021", kCode, addr(++a), "FAIL2"}, // U+061C
        // Limits are inclusive and counted in UTF-16 units after trimming.
        {n20, "II", e200, "2021", kCode, addr(++a), "OK"},
        {"黑店", i70, "  " + std::string(20, 'e') + "  ", "2021", kCode, addr(++a), "OK"},
        {"😀😀😀😀😀😀😀😀😀😀", "ID-3", kEvent, "2021", kCode, addr(++a), "OK"},     // 20 units
        {"😀😀😀😀😀😀😀😀😀😀😀", "ID-3", kEvent, "2021", kCode, addr(++a), "FAIL2"}, // 22 units
    };
    // Refusals also arrive with status 200; the outcome is the word in the body. Rows refused as
    // SHOP TWO can share name and ident because nothing of them is stored.
    for (auto &c : cases) {
        auto r = svc.insert(c.name, c.ident, c.event, c.year, c.address, c.code);
        CHECK_EQ(r.status, 200);
        // The check below sees just the two words, so the row is printed first to tell which of
        // the many cases failed.
        if (r.body != c.expect)
            std::cerr << "   case name=" << show(c.name) << " ident=" << show(c.ident) << std::endl;
        CHECK_EQ(r.body, c.expect);
    }
    // A missing field is a validation failure, a missing code a code failure.
    CHECK_EQ(svc.post(base() + "/InsertShopDetail.php",
                      {{"TyrantName", "SHOP X"}, {"TyrantID", "ID-X"}, {"TyrantYear", "2021"}, {"PassCode", kCode}},
                      addr(++a))
                 .body,
             "FAIL2");
    CHECK_EQ(svc.post(base() + "/InsertShopDetail.php",
                      {{"TyrantName", "SHOP X"}, {"TyrantID", "ID-X"}, {"TyrantEvent", kEvent}, {"TyrantYear", "2021"}},
                      addr(++a))
                 .body,
             "FAIL1");

    // The address of the first report again, well inside the interval.
    CHECK_EQ(svc.insert("SHOP THREE", "ID-4", kEvent, "2021", addr(1)).body, "666");

    // The store failing is reported, and nothing is half-stored.
    break_inserts(svc.database());
    // The report is valid and its address fresh, so the failing store is the one thing left to
    // cause ERROR.
    CHECK_EQ(svc.insert("SHOP FOUR", "ID-5", kEvent, "2021", addr(++a)).body, "ERROR");
    repair_inserts(svc.database());
    // Passes addr(a), not addr(++a): the same report from the same address again. Had the failed
    // attempt left a row, this would be DUPLICATE; had it started the interval, it would be "666".
    CHECK_EQ(svc.insert("SHOP FOUR", "ID-5", kEvent, "2021", addr(a)).body, "OK");

    // No interval and three reports a day, so inserts may follow each other at once and the daily
    // count alone decides.
    Service daily(env().new_database(), proxy_flags(0, 3));
    // CREATED is the refusal for a used-up allowance, despite its sound. The names differ from one
    // report to the next, so DUPLICATE cannot get in first.
    const std::vector<std::string> expect = {"OK", "OK", "OK", "CREATED", "CREATED"};
    for (std::size_t i = 0; i < expect.size(); ++i)
        CHECK_EQ(daily.insert("DAILY " + std::to_string(i), "ID", kEvent, "2021", "192.0.2.7").body, expect[i]);
    // Another IPv4 address, differing in the last octet alone, has its own allowance.
    CHECK_EQ(daily.insert("DAILY X", "ID", kEvent, "2021", "192.0.2.8").body, "OK");
    // One IPv6 host owns its /64: its neighbours share the allowance.
    for (int i = 0; i < 3; ++i)
        CHECK_EQ(daily.insert("V6 " + std::to_string(i), "ID", kEvent, "2021", "2001:db8:1:2::" + std::to_string(i + 1))
                     .body,
                 "OK");
    // Shares the first four groups, 2001:db8:1:2, with the three before it and so is the fourth
    // report of that /64, although the rest of the address is new.
    CHECK_EQ(daily.insert("V6 X", "ID", kEvent, "2021", "2001:db8:1:2:ffff::9").body, "CREATED");
    // The fourth group is 3 instead of 2: another /64, with its allowance untouched.
    CHECK_EQ(daily.insert("V6 Y", "ID", kEvent, "2021", "2001:db8:1:3::1").body, "OK");
}

// Stores texts that are awkward for form encoding, SQL or the list format, then checks the reply
// twice: as raw bytes for separators and key order, and as parsed records for values that come
// back unchanged.
void list_round_trip()
{
    Service svc(env().new_database(), proxy_flags(0, 0));
    struct Sent
    {
        std::string name, ident, event, year, address;
    };
    // The texts cover form metacharacters, characters of four UTF-8 bytes, SQL quoting, and
    // backslash, tab and newline. The addresses are chosen for masking: plain IPv4, IPv6, and IPv4
    // mapped into IPv6.
    const std::vector<Sent> sent = {
        {"中文黑店", "統一編號12345678", "老闆態度很差，價格也比標示的貴很多很多。", "2019", "203.0.113.9"},
        {"A+B & C=D", "50% OFF + 100%", "Spaces  inside   stay exactly as sent, +&=%", "2020", "198.51.100.20"},
        {"Emoji 😀🍜", "ID 🙈", "Noodles 🍜 were cold and the owner shouted 😡", "2021", "2001:db8:aa:bb::1"},
        {"'; DROP TABLE x; --", "\" OR 1=1 --", "Robert'); DELETE FROM entries WHERE ('1'='1", "2021", "192.0.2.1"},
        {"back\\slash \\\\", "tab\there", "line one\nline two of a multi-line description", "2021",
         "::ffff:192.0.2.77"},
    };
    for (auto &s : sent) {
        auto r = svc.insert(s.name, s.ident, s.event, s.year, s.address);
        if (r.body != "OK")
            std::cerr << "   sent " << show(s.name) << std::endl;
        CHECK_EQ(r.body, "OK");
    }

    auto r = svc.list("", 1);
    CHECK_EQ(r.status, 200);
    auto recs = parse_list(r.body);
    CHECK_EQ(recs.size(), sent.size());
    // N entries: N separators, the body ending in one.
    std::size_t seps = 0;
    // Stepping by 3 counts separators without overlap. The count is exact because an insert
    // holding ";;;" is refused, so no stored text can add one.
    for (std::size_t at = r.body.find(";;;"); at != std::string::npos; at = r.body.find(";;;", at + 3))
        ++seps;
    CHECK_EQ(seps, sent.size());
    // The size is tested first because size() - 3 would wrap round on a shorter body.
    CHECK(r.body.size() >= 3 && r.body.compare(r.body.size() - 3, 3, ";;;") == 0);
    // Keys in their fixed order, every one present.
    const std::regex entry(
        "TyrantNo:[0-9]+\\|\\|TyrantName:.*\\|\\|TyrantID:.*\\|\\|TyrantYear:[0-9]{4}\\|\\|TyrantEvent:[^]*"
        "\\|\\|EstablishedDate:[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\\|\\|EstablishedIP:[^|]*"
        "\\|\\|Status:0");
    // Cuts the body at the separators and matches each piece as a whole. The event part of the
    // pattern is [^]* because a dot does not match a newline in this grammar, and the last report
    // sent holds one.
    for (std::size_t from = 0, at; (at = r.body.find(";;;", from)) != std::string::npos; from = at + 3)
        CHECK(std::regex_match(r.body.substr(from, at - from), entry));

    const std::vector<std::string> masked = {"203.0.*.*", "198.51.*.*", "2001:db8:aa:*", "192.0.*.*", "192.0.*.*"};
    // Starts at the maximum so that the first record passes; from then on the numbers must fall
    // strictly, which also rules out repeats.
    std::int64_t previous = INT64_MAX;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        // With five sent, record 0 is compared with sent[4] and record 4 with sent[0].
        const Sent &s = sent[sent.size() - 1 - i]; // newest first
        CHECK_EQ(recs[i].at("TyrantName:"), s.name);
        CHECK_EQ(recs[i].at("TyrantID:"), s.ident);
        CHECK_EQ(recs[i].at("TyrantEvent:"), s.event);
        CHECK_EQ(recs[i].at("TyrantYear:"), s.year);
        CHECK_EQ(recs[i].at("EstablishedIP:"), masked[sent.size() - 1 - i]);
        const std::int64_t no = std::stoll(recs[i].at("TyrantNo:"));
        CHECK(no < previous);
        previous = no;
    }
    // The stored injection attempt did nothing: the store still lists and counts.
    CHECK_EQ(names_of(svc.list("'; DROP TABLE x; --", 1)), std::vector<std::string>{"'; DROP TABLE x; --"});
    // As plain text this is in none of the entries: the fourth one ends in '1'='1 but has no OR
    // before it. Any hit would mean the quote had ended a string in the query.
    CHECK_EQ(names_of(svc.list("' OR '1'='1", 1)).size(), 0u);
    CHECK_EQ(svc.list("' OR '1'='1", 1).body, "No rows");
}

// One store of nine small entries and a table of queries, each with the exact names expected. A
// match is a case-insensitive substring of the name, the ident or the event, and it must lie
// within a single field.
void search()
{
    // Both limits are off, since the nine entries go in back to back.
    Service svc(env().new_database(), proxy_flags(0, 0));
    // Oldest first; each name says what it holds.
    const std::vector<std::array<std::string, 3>> entries = {
        {"台北黑店", "ID-TW-001", "老闆很兇而且價格不透明，請大家一定要小心。"},
        {"Ärger Laden", "DE-42", "Überteuert und unfreundlich, nie wieder."},
        {"PERCENT 100%", "UNDER_SCORE", "Back\\slash and literal % and _ signs here"},
        {"XY", "ZW-ident", "Field boundary probe with enough text"},
        {"Noodle 🍜 bar", "EMOJI-1", "Cold soup, rude staff, never again"},
        {"abc shop", "lower-1", "mixed Case ASCII description text here"},
        {"RUDE ONE", "R-1", "rude staff and a fair price"},
        {"RUDE TWO", "R-2", "the rude price of tea"},
        {"LONG A", "AAAA-1", "aaaa then nothing more"},
    };
    int a = 0;
    for (auto &e : entries)
        CHECK_EQ(svc.insert(e[0], e[1], e[2], "2021", addr(++a)).body, "OK");
    struct Case
    {
        std::string query;
        std::vector<std::string> names; // newest first
    };
    // Queries of one, two, three and more characters appear side by side, as do hits and near
    // misses. "%_" finds nothing although one entry holds both characters, because they are never
    // adjacent there; "a%" would match widely if % were a wildcard.
    const std::vector<Case> cases = {
        {"",
         {"LONG A", "RUDE TWO", "RUDE ONE", "abc shop", "Noodle 🍜 bar", "XY", "PERCENT 100%", "Ärger Laden",
          "台北黑店"}},
        {"黑", {"台北黑店"}},       // one Chinese character
        {"黑店", {"台北黑店"}},     // two
        {"台北黑店", {"台北黑店"}}, // four
        {"價格不透明", {"台北黑店"}},
        {"店老", {}},
        {"ärger", {"Ärger Laden"}}, // case folded beyond ASCII
        {"ÜBER", {"Ärger Laden"}},
        {"ä", {"Ärger Laden"}},
        {"ABC", {"abc shop"}},
        {"Ab", {"abc shop"}},
        {"c", {"RUDE TWO", "RUDE ONE", "abc shop", "Noodle 🍜 bar", "PERCENT 100%", "Ärger Laden"}},
        {"%", {"PERCENT 100%"}}, // wildcards are plain characters
        {"_", {"PERCENT 100%"}},
        {"\\", {"PERCENT 100%"}},
        {"0%", {"PERCENT 100%"}},
        {"r_s", {"PERCENT 100%"}},
        {"%_", {}},
        {"a%", {}},
        {"YZ", {}}, // no match across two fields
        {"XYZ", {}},
        {"zw-", {"XY"}},
        {"e s", {"RUDE ONE", "Noodle 🍜 bar"}}, // three characters
        {"ude", {"RUDE TWO", "RUDE ONE", "Noodle 🍜 bar"}},
        {"100", {"PERCENT 100%"}},
        {"老闆很", {"台北黑店"}},
        {"店id", {}}, // three characters across two fields
        {"01老", {}},
        {"🍜", {"Noodle 🍜 bar"}},
        {"🍜 b", {"Noodle 🍜 bar"}},
        {"nothing like this", {}},
        {"percent 1", {"PERCENT 100%"}},
        {"rude price", {"RUDE TWO"}}, // RUDE ONE holds every trigram of it too
        {"price rude", {}},
        {"rude staff", {"RUDE ONE", "Noodle 🍜 bar"}},
        {"aaaaa", {}}, // its one trigram is there, five a's are not
        {"aaaa t", {"LONG A"}},
        {"\"", {}},
        {"\" OR \"", {}},
    };
    for (auto &c : cases) {
        auto r = svc.list(c.query, 1);
        CHECK_EQ(r.status, 200);
        // An empty list of names stands for the exact body "No rows", so the raw body is compared
        // here and not the parsed records.
        if (c.names.empty()) {
            if (r.body != "No rows")
                std::cerr << "   query " << show(c.query) << std::endl;
            CHECK_EQ(r.body, "No rows");
        } else {
            if (names_of(r) != c.names)
                std::cerr << "   query " << show(c.query) << std::endl;
            CHECK(names_of(r) == c.names);
        }
    }
}

// Hundreds of newer entries hold every piece of the text but not the text:
// whatever the store looks up first, it must still find the one old match.
void search_among_decoys()
{
    // No limits, as 801 reports are stored in a burst.
    Service svc(env().new_database(), proxy_flags(0, 0));
    // Stored before the threads start, which makes it the oldest entry and puts it behind all the
    // decoys in newest-first order.
    CHECK_EQ(svc.insert("TARGET", "T-1", "the abcde shop is the one to find").body, "OK");
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    // Eight threads of 100 reports shorten the setup. t * 100 + i runs from 0 to 799 without
    // repeats and gives each decoy its own name and address. t is captured by value because the
    // loop variable changes while the threads run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                ok += svc.insert("DECOY " + std::to_string(t * 100 + i), "D-" + std::to_string(t),
                                 "abc cde bcd abcd bcde", "2021", addr(t * 100 + i))
                          .body
                    == "OK";
        });
    for (auto &th : threads)
        th.join();
    // The threads just count; the check waits until they are joined, and a shortfall shows that
    // some decoy was not stored.
    CHECK_EQ(ok.load(), 800);
    for (int round = 0; round < 2; ++round) { // the second may remember what the first learnt
        // The decoy text holds abc, bcd, cde, abcd and bcde as pieces but never abcde in one run,
        // so an answer taken from the pieces alone would list decoys here.
        CHECK_EQ(names_of(svc.list("abcde", 1)), std::vector<std::string>{"TARGET"});
        CHECK_EQ(names_of(svc.list("ABCDE shop", 1)), std::vector<std::string>{"TARGET"});
        CHECK_EQ(svc.list("abcde", 2).body, "No rows");
    }
    // The opposite case: "bcd abcd" is in all 800 decoys and not in TARGET, so the first page
    // comes back full, at 20 entries.
    CHECK_EQ(names_of(svc.list("bcd abcd", 1)).size(), 20u);
}

// Seven entries at three to a page give pages of 3, 3 and 1. The same walk is made with several
// queries that match everything, so paging is checked for the unfiltered list and for searches of
// different lengths.
void paging()
{
    // Built by a lambda called on the spot, so the extra flag can be appended within the
    // constructor call.
    Service svc(env().new_database(), [] {
        auto f = proxy_flags(0, 0);
        f.insert(f.end(), {"--page-size", "3"});
        return f;
    }());
    std::vector<std::string> all;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "PAGED " + std::to_string(i);
        CHECK_EQ(svc.insert(name, "ID", kEvent, "2021", addr(i)).body, "OK");
        // Added at the front so that the expected list is newest first, like the replies.
        all.insert(all.begin(), name);
    }
    // All four match the seven names: "ed " with its trailing space is found in "PAGED 0".
    for (const std::string &q : std::vector<std::string>{"", "paged", "ed ", "d"}) {
        std::vector<std::string> got;
        std::vector<std::size_t> sizes;
        for (int page = 1; page <= 3; ++page) {
            auto names = names_of(svc.list(q, page));
            sizes.push_back(names.size());
            got.insert(got.end(), names.begin(), names.end());
        }
        CHECK(sizes == (std::vector<std::size_t>{3, 3, 1}));
        // Joined together, the pages must equal the full list, so an entry repeated or lost at a
        // page boundary fails even if the sizes are right.
        CHECK(got == all);
        CHECK_EQ(svc.list(q, 4).body, "No rows");
        CHECK_EQ(svc.list(q, 999999).body, "No rows");
    }
    // A page must be a positive whole number. The last value has 20 digits and exceeds 64 bits; it
    // is refused like the others, whereas 999999 above is valid and merely finds nothing.
    for (const std::string &bad : std::vector<std::string>{"0", "-1", "abc", "", "1.5", " 1", "99999999999999999999"}) {
        // Posted field by field because the malformed page has to reach the service as text.
        auto r = svc.post(base() + "/GetALLBlackShop_V1.php",
                          {{"SearchText", ""}, {"CurrentPage", bad}, {"PassCode", kCode}});
        CHECK_EQ(r.status, 400);
    }
}

// Deep pages may be read from where an earlier request saw a page begin or
// end; the answers must stay those of counting from the top, also while
// reports arrive and entries are hidden, restored and deleted.
void deep_pages()
{
    // With one entry to a page, page p must hold exactly listed[p - 1], so being off by a single
    // entry shows up at once.
    Service svc(env().new_database(), [] {
        auto f = proxy_flags(0, 0);
        f.insert(f.end(), {"--page-size", "1", "--page-cache", "0"});
        return f;
    }());
    // The model the replies are compared with. Whatever is done to the store must be done here as
    // well, at the same position.
    std::vector<std::string> listed; // newest first
    int added = 0;
    auto add = [&] {
        const std::string name = "DEEP " + std::to_string(added);
        CHECK_EQ(svc.insert(name, "ID", kEvent, "2021", addr(added)).body, "OK");
        listed.insert(listed.begin(), name);
        ++added;
    };
    // Finds the entry's number through the moderator's own listing. The tabs round the name make
    // it match a whole column, so "DEEP 1" does not also pick "DEEP 10"; the number is the text
    // before the first tab.
    auto moderate = [&](const std::string &cmd, const std::string &name) {
        auto all = run_program({"moderate", "--database", svc.database(), "list", "all"});
        CHECK_EQ(all.status, 0);
        for (std::size_t at = 0; at < all.out.size();) {
            const std::size_t end = all.out.find('\n', at);
            const std::string line = all.out.substr(at, end - at);
            if (line.find("\t" + name + "\t") != std::string::npos)
                CHECK_EQ(run_program({"moderate", "--database", svc.database(), cmd, line.substr(0, line.find('\t'))})
                             .status,
                         0);
            at = end + 1;
        }
    };
    for (int i = 0; i < 14; ++i)
        add();
    // Everything, a pair, trigrams, and long grams (which a page read from a
    // page end takes even when every entry holds them).
    const std::vector<std::string> searches = {"", "de", "eep", "deep "};
    // Compares one page with the model for all four searches, each of which matches every entry. A
    // page past the end must come back empty.
    auto check = [&](int page) {
        for (const auto &q : searches) {
            auto names = names_of(svc.list(q, page));
            const std::vector<std::string> want = page <= static_cast<int>(listed.size())
                ? std::vector<std::string>{listed[page - 1]}
                : std::vector<std::string>{};
            if (names != want)
                std::cerr << "   search " << show(q) << " page " << page << ": " << show(names) << std::endl;
            CHECK(names == want);
        }
    };
    // A deep page nobody read before, asked for by many at once: one of
    // them walks to it, the others may wait for the page end it learns.
    for (const auto &q : searches) {
        // Sized before the threads start, so the references they write through stay valid and each
        // thread writes to its own slot. With 14 entries, page 11 is listed[10], which is DEEP 3.
        std::vector<std::vector<std::string>> got(8);
        std::vector<std::thread> threads;
        for (auto &g : got)
            threads.emplace_back([&] { g = names_of(svc.list(q, 11)); });
        for (auto &t : threads)
            t.join();
        for (const auto &g : got)
            CHECK(g == std::vector<std::string>{listed[10]});
    }
    // Visits a page twice, then its neighbours on both sides, a jump ahead, the last page, one
    // past the end, and back. These are the different ways a remembered position could be reused
    // wrongly.
    for (int page : {8, 8, 9, 7, 12, 14, 15, 9})
        check(page);
    // A new report moves every entry down by one: what was on page 9 is now on page 10, and DEEP 0
    // moves from page 14 to 15.
    add();
    for (int page : {10, 9, 15, 16})
        check(page);
    // Two arrivals with no reading in between, so remembered positions are out by two; page 11 of
    // the 17 must now be DEEP 6.
    add();
    add();
    for (int page : {11, 12, 10})
        check(page);
    // A copy, because the erase below shifts the vector and the name is needed again for the
    // restore. This is DEEP 8, on page 9; once it is hidden, page 9 must show DEEP 7.
    const std::string hidden = listed[8];
    moderate("hide", hidden);
    listed.erase(listed.begin() + 8);
    for (int page : {8, 9, 10, 9})
        check(page);
    moderate("restore", hidden);
    // A restored entry returns to its old place, not to the top.
    listed.insert(listed.begin() + 8, hidden);
    for (int page : {9, 10})
        check(page);
    // Removes DEEP 10 from page 7, leaving 16 entries, so page 17 must be empty and page 16 the
    // last.
    moderate("delete", listed[6]);
    listed.erase(listed.begin() + 6);
    for (int page : {7, 8, 17, 16})
        check(page);
}

// A standby that stops replaying: a report answered OK is still listed by
// the very next search, and searches are answered all along. A synchronous
// standby (searched without asking the primary) holds every commit while
// paused: a report is answered once its bound releases it, then the standby
// is made asynchronous while the service runs.
void standby_paused()
{
    // Without a standby configured there is nothing to pause, and the scenario returns without
    // checking anything.
    if (env().standby_uri.empty())
        return;
    auto flags = proxy_flags(0, 0);
    flags.insert(flags.end(), {"--standby-wait-ms", "300"});
    Service svc(env().new_database(), flags);
    CHECK_EQ(svc.insert("SEEN BEFORE", "ID", kEvent, "2021", addr(0)).body, "OK");
    CHECK(names_of(svc.list("SEEN BEFORE", 1)) == std::vector<std::string>{"SEEN BEFORE"});
    // Kept so that the server's setting can be put back; when empty, no standby is synchronous and
    // the first half below is skipped.
    const std::string waited_for = pg_exec(env().admin_uri, "SHOW synchronous_standby_names");
    // ALTER SYSTEM writes the setting for the whole server and takes effect on the reload, so it
    // outlives this scenario's database and has to be undone.
    auto set_waited_for = [](const std::string &names) {
        pg_exec(env().admin_uri, "ALTER SYSTEM SET synchronous_standby_names = '" + names + "'");
        pg_exec(env().admin_uri, "SELECT pg_reload_conf()");
    };
    // Resumes replay and restores the setting on scope exit, including when something below
    // throws. It is created before the pause, so the standby cannot be left paused, and after svc,
    // so it runs while the service is still alive.
    struct Restore
    {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        pg_exec(env().standby_uri, "SELECT pg_wal_replay_resume()");
        set_waited_for(waited_for);
    }};
    pg_exec(env().standby_uri, "SELECT pg_wal_replay_pause()");
    if (!waited_for.empty()) {
        CHECK(svc.log_shows("is the primary's synchronous standby", std::chrono::seconds(5)));
        // The commit waits on the paused standby, yet the report must be answered OK and be listed
        // by the next search.
        CHECK_EQ(svc.insert("HELD BY THE STANDBY", "ID", kEvent, "2021", addr(9)).body, "OK");
        CHECK(names_of(svc.list("HELD BY THE STANDBY", 1)) == std::vector<std::string>{"HELD BY THE STANDBY"});
        CHECK(svc.log_shows("made on the primary alone", std::chrono::seconds(2)));
        set_waited_for("");
        // Searches ask, so the service sees the change only while it searches.
        bool seen = false;
        // Up to 200 searches with a log wait of 50 ms after each, so about ten seconds of waiting
        // before giving up.
        for (int i = 0; i < 200 && !seen; ++i) {
            CHECK_EQ(names_of(svc.list("SEEN BEFORE", 1)).size(), 1u);
            seen = svc.log_shows("no longer) the primary's synchronous standby", std::chrono::milliseconds(50));
        }
        CHECK(seen);
    }
    // Counted at run time because the synchronous branch stores one entry more: 2 if it ran,
    // otherwise 1.
    const std::size_t before = names_of(svc.list("", 1)).size();
    for (std::size_t i = 1; i <= 4; ++i) {
        const std::string name = "WHILE PAUSED " + std::to_string(i);
        CHECK_EQ(svc.insert(name, "ID", kEvent, "2021", addr(static_cast<int>(i))).body, "OK");
        CHECK(names_of(svc.list(name, 1)) == std::vector<std::string>{name});
        CHECK_EQ(names_of(svc.list("", 1)).size(), before + i);
    }
}

// Follows one entry through hide, restore and delete using the command-line tool while the service
// keeps running, so changes made from outside must show up in its next replies.
void moderation()
{
    Service svc(env().new_database(), proxy_flags(0, 0));
    for (int i = 0; i < 3; ++i)
        CHECK_EQ(svc.insert("MODERATED " + std::to_string(i), "ID", kEvent, "2021", addr(i)).body, "OK");
    // The numbers in list order, so that comparing two results also compares positions.
    auto ids = [&](const std::string &q) {
        std::vector<std::string> out;
        for (auto &r : parse_list(svc.list(q, 1).body))
            out.push_back(r.at("TyrantNo:"));
        return out;
    };
    auto before = ids("");
    CHECK_EQ(before.size(), 3u);
    // The middle one of three, MODERATED 1, so that a restore to the wrong place would be noticed.
    const std::string target = before[1];
    auto mod = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"moderate", "--database", svc.database()});
        return run_program(args);
    };
    CHECK_EQ(mod({"hide", target}).status, 0);
    // Queries of different lengths, in case they are looked up in different ways. "ated 1" matches
    // the target alone; the others match all three entries.
    for (const std::string &q : std::vector<std::string>{"", "m", "mo", "moderated", "ated 1"}) {
        auto got = ids(q);
        CHECK(std::find(got.begin(), got.end(), target) == got.end());
    }
    auto listing = mod({"list"});
    CHECK_EQ(listing.status, 0);
    CHECK(listing.out.find(target + "\thidden") != std::string::npos);
    // A report cannot add a line or a column to the moderator's listing.
    CHECK_EQ(svc.insert("FORGED\tLINE", "ID\\x", kEvent + "\n1\tlisted\tforged\r\n", "2021", addr(9)).body, "OK");
    listing = mod({"list"});
    // Tab, newline and backslash come out as two-character escapes. The final \r\n of the event is
    // missing here because inserts trim their fields.
    CHECK(listing.out.find("FORGED\\tLINE\tID\\\\x\t" + kEvent + "\\n1\\tlisted\\tforged\n") != std::string::npos);
    // Three entries and the forged one, a line each; an unescaped newline would make it five.
    CHECK_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), 4);
    // The listing is newest first, so its first column is the number of the forged entry. Deleting
    // it lets the comparison with before hold again.
    CHECK_EQ(mod({"delete", listing.out.substr(0, listing.out.find('\t'))}).status, 0);
    CHECK_EQ(mod({"restore", target}).status, 0);
    // After the restore the target has its old number and its old place.
    CHECK(ids("") == before);
    CHECK_EQ(mod({"delete", target}).status, 0);
    CHECK_EQ(ids("").size(), 2u);
    CHECK_EQ(svc.list("ated 1", 1).body, "No rows");
    // Deleting is final, and a second attempt is told apart by its exit status. For bad arguments
    // below, any non-zero status will do.
    CHECK_EQ(mod({"delete", target}).status, 1); // already gone
    CHECK(mod({"hide", "abc"}).status != 0);
    CHECK(mod({"frobnicate"}).status != 0);
}

// Checks refusals made by HTTP status, as opposed to the words that inserts answer with, and ends
// by checking that the service still works and what it wrote to its log.
void http_refusals()
{
    Service svc(env().new_database(), {"--max-body", "1024"});
    const std::string list = base() + "/GetALLBlackShop_V1.php";
    const std::string insert = base() + "/InsertShopDetail.php";
    CHECK_EQ(svc.post(list, {{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", "nope"}}).status, 403);
    CHECK_EQ(svc.post(list, {{"SearchText", ""}, {"CurrentPage", "1"}}).status, 403);
    // The code without its first character: a partial match must not count.
    CHECK_EQ(svc.post(list, {{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", kCode.substr(1)}}).status, 403);
    // The code belongs in the body; one in the query string counts for nothing.
    {
        httplib::Client cli("127.0.0.1", svc.port());
        // Encoding the pair "x" and the code gives "x=...", and substr(2) drops the "x=" to leave
        // just the encoded code.
        auto r = cli.Post(list + "?PassCode=" + form_encode({{"x", kCode}}).substr(2), "SearchText=&CurrentPage=1",
                          "application/x-www-form-urlencoded");
        CHECK(r && r->status == 403);
    }

    // Too large, from the declared length alone: the body is never sent.
    {
        httplib::Client cli("127.0.0.1", svc.port());
        // More than 2000 bytes against a limit of 1024. The code in it is wrong too, so answering
        // 413 and not 403 shows that size is judged first.
        std::string big = "SearchText=" + std::string(2000, 'a') + "&CurrentPage=1&PassCode=x";
        auto r = cli.Post(list, big, "application/x-www-form-urlencoded");
        CHECK(r && r->status == 413);
        auto r2 = cli.Post(insert, big, "application/x-www-form-urlencoded");
        CHECK(r2 && r2->status == 413);
    }
    {
        // Announces a huge body and sends none. The read ends when the connection closes, so the
        // service has to answer without waiting for the body and then hang up.
        Raw raw(svc.port());
        raw.send("POST " + list + " HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n");
        auto r = parse_replies(raw.read_until_close());
        CHECK(r.size() == 1 && r[0].status == 413);
    }
    for (const std::string &path :
         std::vector<std::string>{"/", base(), base() + "/", base() + "/Other.php", "/GetALLBlackShop_V1.php",
                                  base() + "/GetALLBlackShop_V1.php/x", base() + "/getallblackshop_v1.php"}) {
        httplib::Client cli("127.0.0.1", svc.port());
        auto r = cli.Post(path, "PassCode=x", "application/x-www-form-urlencoded");
        CHECK(r && r->status == 404);
    }
    // The paths are right and the method is wrong, so the answer is 405 and its Allow header names
    // POST.
    for (const std::string &path : std::vector<std::string>{list, insert}) {
        httplib::Client cli("127.0.0.1", svc.port());
        auto check = [](const httplib::Result &r) {
            CHECK(r && r->status == 405);
            CHECK(r && r->get_header_value("Allow") == "POST");
        };
        check(cli.Get(path));
        check(cli.Put(path, "a=b", "application/x-www-form-urlencoded"));
        check(cli.Delete(path));
        check(cli.Options(path));
        check(cli.Head(path));
        check(cli.Patch(path, "a=b", "text/plain"));
    }
    // Malformed bodies get a clear 400, never a crash.
    {
        httplib::Client cli("127.0.0.1", svc.port());
        // Broken percent escapes. No valid code is sent with them, so a 400 shows that the body is
        // decoded before the code is checked.
        for (const std::string &body :
             std::vector<std::string>{"SearchText=%zz&CurrentPage=1&PassCode=x", "SearchText=%4", "%"}) {
            auto r = cli.Post(list, body, "application/x-www-form-urlencoded");
            CHECK(r && r->status == 400);
        }
        // These escapes are well formed, but they decode to bytes that are not UTF-8 or to a NUL.
        // The right code is sent along, since otherwise 403 could hide the refusal under test.
        for (const char *search : {"%FF%FE", "%00", "abc%00zzz"}) {
            auto r = cli.Post(list,
                              std::string("SearchText=") + search
                                  + "&CurrentPage=1&PassCode=" + form_encode({{"x", kCode}}).substr(2),
                              "application/x-www-form-urlencoded");
            CHECK(r && r->status == 400);
        }
    }
    // Still serving after all of that.
    CHECK_EQ(svc.list("", 1).body, "No rows");
    CHECK_EQ(svc.insert("STILL HERE", "ID", kEvent).body, "OK");
    const std::string log = svc.log();
    // The code was sent above in bodies and once in a query string, so neither may be copied to
    // the log.
    CHECK(log.find(kCode) == std::string::npos);
    CHECK(log.find("PassCode") == std::string::npos);
    // The path is followed directly by the closing quote, so a refused request is logged without a
    // query string.
    CHECK(log.find("/GetALLBlackShop_V1.php\" 403") != std::string::npos);
}

} // namespace

// Each scenario starts its own service on a new database, so none depends on entries left by
// another. The paused standby is the one that changes server-wide settings, and it restores them
// itself.
int main(int argc, char **argv)
{
    return run(argc, argv,
               {{"insert outcomes", insert_outcomes},
                {"list round trip", list_round_trip},
                {"search", search},
                {"search among decoys", search_among_decoys},
                {"paging", paging},
                {"deep pages", deep_pages},
                {"standby paused", standby_paused},
                {"moderation", moderation},
                {"http refusals", http_refusals}});
}
