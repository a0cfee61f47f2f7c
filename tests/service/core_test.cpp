// The service core's pure parts, called directly: the text rules every
// stored value and every address passes through, the trusted-proxy rule,
// and the search heuristics whose faults would not show as a wrong answer
// end to end, only as a slow one or a wrong page; the report rules; the
// log's notices in a flood, on a clock the test turns; and
// the SQLite store's transaction guard and error naming on a real file.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/check.h"
#include "service/src/forwarded.h"
#include "service/src/insert_queue.h"
#include "service/src/list_endpoint.h"
#include "service/src/page_anchors.h"
#include "service/src/page_cache.h"
#include "service/src/rare_pieces.h"
#include "service/src/rate_limited_notice.h"
#include "service/src/report_rules.h"
#include "service/src/search_gate.h"
#include "service/src/sqlite_db.h"
#include "service/src/long_grams.h"
#include "service/src/store.h"
#include "service/src/text.h"
#include "wire/protocol.h"

using namespace parvellan;

namespace {

void strict_utf8()
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"plain", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true}, // 中文
        {"\xF0\x9F\x98\x80", true},         // outside the BMP
        {"\xC0\x80", false},                // overlong NUL
        {"\xE0\x80\xAF", false},            // overlong '/'
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // past U+10FFFF
        {"\xE4\xB8", false},                // cut short
        {"\x80", false},                    // a lone continuation byte
        {std::string("a\0b", 3), true},     // NUL is UTF-8; searches refuse it separately
    };
    for (const auto &c : cases) {
        CHECK_EQ(text::is_valid_utf8(c.bytes), c.valid);
        const auto d = text::decode_utf8(c.bytes);
        CHECK_EQ(d.has_value(), c.valid);
        if (d)
            CHECK_EQ(text::encode_utf8(*d), c.bytes);
    }
    CHECK(!text::decode_search(std::string("a\0b", 3)));
    CHECK(text::decode_search("abc"));
}

void lengths_trims_and_folds()
{
    // The app counts UTF-16 code units: a character outside the BMP is two.
    CHECK_EQ(text::utf16_length(U"ab\u4E2D"), std::size_t{3});
    CHECK_EQ(text::utf16_length(U"\U0001F600"), std::size_t{2});
    CHECK(text::trim(U"\u3000\u00A0 shop\u3000name \t\n") == U"shop\u3000name");
    CHECK_EQ(text::trim_utf8("\xE3\x80\x80"
                             "ab"
                             "\xE3\x80\x80"),
             std::string("ab"));
    // Folding maps one code point to one, so the indexes can count on it.
    for (const std::u32string &s :
         {std::u32string(U"\u0130STANBUL"), std::u32string(U"\u00C0BC\u4E2D"), std::u32string(U"\u1E9E")}) {
        CHECK_EQ(text::fold(s).size(), s.size());
        CHECK_EQ(text::upper(s).size(), s.size());
    }
    CHECK(text::fold(U"R\u00C9SUM\u00C9") == U"r\u00E9sum\u00E9");
    // The ASCII shortcut and the decoding path must agree.
    CHECK_EQ(text::folded_contains("Rude PRICE", "rude price"), std::optional<bool>(true));
    CHECK_EQ(text::folded_contains("R\xC3\x89SUM\xC3\x89 shop", "r\xC3\xA9sum\xC3\xA9"), std::optional<bool>(true));
    CHECK_EQ(text::folded_contains("rude", "rude price"), std::optional<bool>(false));
    CHECK(!text::folded_contains("ab\xC0\x80", "ab"));
}

void refused_controls_and_listing()
{
    for (char32_t c : {U'\x00', U'\x1B', U'\x7F', U'\x85', U'\x9F'})
        CHECK(text::is_refused_control(c));
    // Direction controls too: embeddings and overrides, isolates, marks.
    for (char32_t c : {U'\u202A', U'\u202E', U'\u2066', U'\u2069', U'\u200E', U'\u200F', U'\u061C'})
        CHECK(text::is_refused_control(c));
    for (char32_t c : {U'\t', U'\n', U'\r', U' ', U'\xA0', U'\u4E2D', U'\u200D'})
        CHECK(!text::is_refused_control(c));
    // One stored value stays one column of one line.
    CHECK_EQ(text::escape_listing_field("a\tb\nc\r\\"), std::string("a\\tb\\nc\\r\\\\"));
    CHECK_EQ(text::escape_listing_field("x\x1b[2Jy"), std::string("x\\x1b[2Jy"));
    CHECK_EQ(text::escape_listing_field("\xC2\x85"), std::string("\\u0085"));
    CHECK_EQ(text::escape_listing_field("RTL\xE2\x80\xAE"
                                        "exe.txt"),
             std::string("RTL\\u202eexe.txt"));
    CHECK_EQ(text::escape_listing_field("\xFF"), std::string("\\(not UTF-8)"));
}

void addresses()
{
    const std::map<std::string, std::optional<std::string>> canonical = {
        {"203.0.113.9", "203.0.113.9"},
        {"::ffff:203.0.113.9", "203.0.113.9"}, // a v4 client on a dual-stack socket
        {"2001:DB8:0:0::1", "2001:db8::1"},
        {"203.0.113", std::nullopt},
        {"203.0.113.9 ", std::nullopt},
        {"unknown", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[in, out] : canonical)
        CHECK_EQ(text::canonical_address(in), out);

    CHECK_EQ(text::mask_address("203.0.113.9"), std::string("203.0.*.*"));
    CHECK_EQ(text::mask_address("2001:db8:5:6::1"), std::string("2001:db8:5:*"));
    CHECK_EQ(text::mask_address("not an address"), std::string("*"));

    // One IPv6 host owns a whole /64; an IPv4 address is its own key.
    CHECK_EQ(text::rate_key("2001:db8:1:2::7"), text::rate_key("2001:db8:1:2:ffff:ffff:ffff:1"));
    CHECK(text::rate_key("2001:db8:1:2::7") != text::rate_key("2001:db8:1:3::7"));
    CHECK_EQ(text::rate_key("203.0.113.9"), std::string("203.0.113.9"));

    const std::vector<std::pair<std::int64_t, std::string>> dates = {
        {1614834367089, "2021-03-04T05:06:07Z"},
        {0, "1970-01-01T00:00:00Z"},
        {-1000, "1969-12-31T23:59:59Z"},
        {951782400000, "2000-02-29T00:00:00Z"},
        {1609459199999, "2020-12-31T23:59:59Z"},
        {253402300799000, "9999-12-31T23:59:59Z"},
        {253402300800000, "10000-01-01T00:00:00Z"},
    };
    for (const auto &[ms, date] : dates)
        CHECK_EQ(text::iso8601_utc(ms), date);
    CHECK(text::constant_time_equal("code", "code"));
    CHECK(!text::constant_time_equal("code", "cod"));
    CHECK(!text::constant_time_equal("code", "codf"));
}

void trusted_proxy_rule()
{
    const std::vector<std::string> proxies = {"127.0.0.2", "::1"};
    struct Case
    {
        std::string peer;
        std::vector<std::string_view> lines;
        std::string client;
    };
    const std::vector<Case> cases = {
        {"198.51.100.1", {"203.0.113.9"}, "198.51.100.1"}, // not a proxy: the header proves nothing
        {"127.0.0.2", {}, "127.0.0.2"},                    // a proxy that said nothing stands for itself
        {"127.0.0.2", {"203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.2", {"6.6.6.6, 203.0.113.9"}, "203.0.113.9"}, // only what the proxy appended counts
        {"127.0.0.2", {"203.0.113.9", "6.6.6.6"}, "6.6.6.6"},   // the last line is the proxy's
        {"127.0.0.2", {"203.0.113.9,  2001:DB8::1 "}, "2001:db8::1"},
        {"::1", {"::ffff:203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.2", {"203.0.113.9, unknown"}, "127.0.0.2"}, // garbage is not an address
        {"127.0.0.2", {"203.0.113.9,"}, "127.0.0.2"},
        {"127.0.0.2", {"\xC0\x80"}, "127.0.0.2"},
    };
    for (const auto &c : cases)
        CHECK_EQ(client_address(c.peer, c.lines, proxies), c.client);
}

Entry entry(std::int64_t id)
{
    Entry e;
    e.id = id;
    return e;
}

void page_anchors()
{
    PageAnchors anchors;
    Query q;
    q.folded = U"shop";
    q.page_size = 2;
    q.page = 7;
    int asked = 0;
    auto none_added = [&](std::int64_t) {
        ++asked;
        return std::int64_t{0};
    };
    // Nothing remembered: the whole list and the plain offset.
    auto s = anchors.seek(q, 0, 200, none_added);
    CHECK_EQ(s.below, INT64_MAX);
    CHECK_EQ(s.skip, std::int64_t{12});
    // A guess without an anchor is the same page, whatever the snapshot.
    auto g = anchors.guess(q);
    CHECK_EQ(g.at.below, INT64_MAX);
    CHECK_EQ(g.at.skip, std::int64_t{12});
    CHECK(g.holds(3, 500));

    // Page 6 was ids 100 and 99, read when the highest id was 200.
    q.page = 6;
    anchors.learn(q, 0, 200, {entry(100), entry(99)});
    q.page = 7;
    s = anchors.seek(q, 0, 200, none_added);
    CHECK_EQ(s.below, std::int64_t{99});
    CHECK_EQ(s.skip, std::int64_t{0});
    CHECK_EQ(asked, 0); // no reports since: nothing to count
    // The guess is that seek, and holds only in a snapshot that shows
    // neither a report nor moderation since.
    g = anchors.guess(q);
    CHECK_EQ(g.at.below, s.below);
    CHECK_EQ(g.at.skip, s.skip);
    CHECK(g.holds(0, 200));
    CHECK(!g.holds(0, 205));
    CHECK(!g.holds(1, 200));

    // One matching report since: page 7 now starts one row earlier, which the
    // end of page 6 can no longer give, but its start can.
    std::int64_t asked_from = -1;
    s = anchors.seek(q, 0, 205, [&](std::int64_t h) {
        asked_from = h;
        return std::int64_t{1};
    });
    CHECK_EQ(asked_from, std::int64_t{200});
    CHECK_EQ(s.below, std::int64_t{101});
    CHECK_EQ(s.skip, std::int64_t{1});

    // Moderation moved the epoch: every anchor is void.
    s = anchors.seek(q, 1, 200, none_added);
    CHECK_EQ(s.below, INT64_MAX);
    CHECK_EQ(s.skip, std::int64_t{12});

    // Another text, or another page size, never shares anchors.
    Query other = q;
    other.folded = U"shoe";
    CHECK_EQ(anchors.seek(other, 0, 200, none_added).below, INT64_MAX);
    other = q;
    other.page_size = 3;
    CHECK_EQ(anchors.seek(other, 0, 200, none_added).below, INT64_MAX);

    // A short page is the last: it leaves no end of its own, so the page
    // after it seeks from where it began.
    q.page = 9;
    anchors.learn(q, 0, 200, {entry(50)});
    q.page = 10;
    s = anchors.seek(q, 0, 200, none_added);
    CHECK_EQ(s.below, std::int64_t{51});
    CHECK_EQ(s.skip, std::int64_t{2});
}

void rare_pieces()
{
    // Matches of each piece: how many, and how deep the 64th newest lies.
    std::map<std::u32string, RarePieces::Sample> samples = {
        {U"sho", {64, 9'900, 10'000}}, // common: 64 matches in the newest 100 ids
        {U"hop", {64, 5'000, 10'000}},
        {U"op1", {3, 120, 10'000}}, // rare: all its matches seen
        {U"p12", {10, 40, 10'000}},
    };
    std::map<std::u32string, int> measured;
    auto measure = [&](const std::u32string &p) {
        ++measured[p];
        return samples.at(p);
    };
    RarePieces rare;
    auto picked = rare.rarest(U"shop12", 3, 2, measure);
    CHECK(picked == std::vector<std::u32string>({U"op1", U"p12"}));
    // Remembered: a second search measures nothing again.
    picked = rare.rarest(U"shop12", 3, 4, measure);
    CHECK(picked == std::vector<std::u32string>({U"op1", U"p12", U"hop", U"sho"}));
    for (const auto &[piece, times] : measured)
        CHECK_EQ(times, 1);
    // A piece that recurs in the text is measured and returned once.
    samples[U"aaa"] = {64, 9'999, 10'000};
    CHECK(rare.rarest(U"aaaaaa", 3, 3, measure) == std::vector<std::u32string>({U"aaa"}));
    CHECK_EQ(measured[U"aaa"], 1);
    // Too short for a piece: nothing.
    CHECK(rare.rarest(U"ab", 3, 2, measure).empty());
    // Lacked by the newest entries, held by every older one: rare as seen
    // from the top, common where it is held. A store that does not say
    // where the first match lies gets the same figure twice.
    samples[U"id-"] = {64, 937, 10'000, RarePieces::kSampled, 1'000};
    samples[U"d-1"] = {64, 937, 10'000};
    rare.rarest(U"id-1", 3, 2, measure);
    CHECK(rare.last_ids_per_match(U"id-") > 100);
    CHECK(rare.last_ids_per_match_where_held(U"id-") < 1.1);
    CHECK_EQ(rare.last_ids_per_match_where_held(U"d-1"), rare.last_ids_per_match(U"d-1"));
    CHECK_EQ(rare.last_ids_per_match_where_held(U"zzz"), 0.0);

    CHECK(!rare.plain_preferred(U"shop12"));
    rare.prefer_plain(U"shop12");
    CHECK(rare.plain_preferred(U"shop12"));
    CHECK(!rare.plain_preferred(U"shop13"));

    // A long text of pieces never seen costs a few lookups, not one a piece;
    // what was measured is remembered, so the next search measures others.
    std::u32string distinct;
    for (char32_t c = 0x4e00; distinct.size() < 200; ++c)
        distinct += c;
    int lookups = 0;
    auto count = [&](const std::u32string &) {
        ++lookups;
        return RarePieces::Sample{64, 9'000, 10'000};
    };
    CHECK_EQ(rare.rarest(distinct, 3, 2, count).size(), std::size_t{2});
    CHECK_EQ(lookups, static_cast<int>(RarePieces::kMostMeasured));
    rare.rarest(distinct, 3, 2, count);
    CHECK_EQ(lookups, 2 * static_cast<int>(RarePieces::kMostMeasured));
    // Searches left to the plain plan are held by their size: far more of
    // them than fit are taken without growing without end, and the newest
    // is kept.
    for (int i = 0; i < 20'000; ++i)
        rare.prefer_plain(distinct + static_cast<char32_t>(0x5000 + i));
    CHECK(rare.plain_preferred(distinct + static_cast<char32_t>(0x5000 + 19'999)));
}

void texts_that_cannot_match()
{
    const std::size_t longest = wire::kEventLength.max;
    struct Case
    {
        std::u32string folded;
        bool could;
    };
    const std::vector<Case> cases = {
        {U"", true},
        {std::u32string(longest, U'a'), true},          // as long as the longest field
        {std::u32string(longest + 1, U'a'), false},     // longer than any
        {std::u32string(longest, U'\U0001F35C'), true}, // two UTF-16 units each: never stored, still allowed
        {U"tab\tand\nline ends", true},                 // stored values may hold these
        {U"a\x01b", false},                             // the indexes' field separator
        {U"a\x7f", false},
        {U"\u0085", false},
        {U"id-1234", true},
    };
    for (const auto &c : cases)
        CHECK_EQ(could_match(c.folded), c.could);
}

void page_cache_bounds()
{
    const std::string big(10'000, 'x');
    // By count.
    PageCache few(3, 1 << 20);
    for (int i = 0; i < 3; ++i)
        few.remember(1, "k" + std::to_string(i), {big, "rows"});
    CHECK(few.find(1, "k0").has_value());
    few.remember(1, "k3", {big, "rows"});
    CHECK(few.find(1, "k3").has_value());
    CHECK(few.bytes() <= std::size_t{1 << 20});
    // By bytes: a thousand such pages never take more than the bound.
    PageCache small(4096, 100'000);
    for (int i = 0; i < 1000; ++i) {
        small.remember(1, "k" + std::to_string(i), {big, "rows"});
        CHECK(small.bytes() <= std::size_t{100'000});
    }
    CHECK(small.find(1, "k999").has_value());
    // A page of a quarter of the bound or more is not kept at all.
    small.remember(1, "huge", {std::string(30'000, 'y'), "rows"});
    CHECK(!small.find(1, "huge").has_value());
    CHECK(small.find(1, "k999").has_value());
    // A new version starts over.
    small.remember(2, "new", {"b", "rows"});
    CHECK(!small.find(1, "k999").has_value());
    CHECK(small.find(2, "new").has_value());
}

// Jobs that wait until the test lets them finish, recording their order.
struct Recorder
{
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> started;
    int released = 0;
    SearchGate::Job job(const std::string &name)
    {
        return [this, name](bool admitted) {
            std::unique_lock lk(mu);
            started.push_back(admitted ? name : "refused " + name);
            cv.notify_all();
            if (!admitted)
                return;
            const int mine = static_cast<int>(started.size());
            cv.wait(lk, [&] { return released >= mine; });
        };
    }
    void wait_started(std::size_t n)
    {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return started.size() >= n; });
    }
    void release_all()
    {
        std::lock_guard lk(mu);
        released = INT_MAX;
        cv.notify_all();
    }
};

void search_gate_turns()
{
    {
        // One slot: clients take turns, whatever order their searches came in.
        Recorder rec;
        SearchGate gate(1);
        gate.run("a", rec.job("a1"));
        rec.wait_started(1); // holds the slot
        for (const char *n : {"a2", "a3", "a4"})
            gate.run("a", rec.job(n));
        gate.run("b", rec.job("b1"));
        gate.run("c", rec.job("c1"));
        gate.run("b", rec.job("b2"));
        rec.release_all();
        rec.wait_started(7);
        const std::vector<std::string> order = {"a1", "a2", "b1", "c1", "a3", "b2", "a4"};
        std::lock_guard lk(rec.mu);
        CHECK(rec.started == order);
    }
    {
        // Four slots: one client holds three at most, the fourth is left for another.
        Recorder rec;
        SearchGate gate(4);
        CHECK_EQ(gate.share(), std::size_t{3});
        for (int i = 0; i < 6; ++i)
            gate.run("a", rec.job("a" + std::to_string(i)));
        rec.wait_started(3);
        gate.run("b", rec.job("b0"));
        rec.wait_started(4);
        {
            std::lock_guard lk(rec.mu);
            CHECK_EQ(rec.started.back(), std::string("b0"));
        }
        rec.release_all();
    }
    {
        // Past its most pending, a client is refused at once; others are not.
        Recorder rec;
        SearchGate gate(1);
        for (std::size_t i = 0; i < SearchGate::kMostPendingPerClient; ++i)
            gate.run("a", rec.job("a"));
        rec.wait_started(1);
        gate.run("a", rec.job("over"));
        rec.wait_started(2);
        {
            std::lock_guard lk(rec.mu);
            CHECK_EQ(rec.started.back(), std::string("refused over"));
        }
        gate.run("b", rec.job("b"));
        rec.release_all();
        rec.wait_started(SearchGate::kMostPendingPerClient + 2);
        std::lock_guard lk(rec.mu);
        CHECK_EQ(std::count(rec.started.begin(), rec.started.end(), std::string("b")), 1);
    }
    {
        // Clients come and go while the table of them grows.
        std::atomic<int> ran{0};
        {
            SearchGate gate(2);
            for (int i = 0; i < 3000; ++i)
                gate.run("client " + std::to_string(i % 700), [&](bool admitted) { ran += admitted ? 1 : 0; });
        }
        CHECK_EQ(ran.load(), 3000);
    }
}

// A flood's notices on a clock the test turns: one line per window, the
// next one saying how many were held back since.
void notices_held_back()
{
    using namespace std::chrono_literals;
    RateLimitedNotice notice(1s);
    const auto start = RateLimitedNotice::Clock::time_point() + 1h;
    struct Step
    {
        std::chrono::milliseconds at;
        std::string text;
        std::optional<std::string> line;
    };
    const std::string more = " more like it since the last such line)";
    const std::vector<Step> steps = {
        {0ms, "first", "first"},
        {1ms, "held", std::nullopt},
        {999ms, "held", std::nullopt},
        {1000ms, "a window on", "a window on (and 2" + more},
        {1500ms, "held", std::nullopt},
        {9000ms, "long after", "long after (and 1" + more},
        {10000ms, "none held", "none held"},
    };
    for (const auto &s : steps)
        CHECK_EQ(notice.pass(s.text, start + s.at), s.line);
}

void report_values()
{
    struct Case
    {
        std::u32string value;
        wire::LengthRule rule;
        std::string problem; // "" when accepted
    };
    const std::vector<Case> cases = {
        {U"ab", wire::kNameLength, ""},
        {U"a", wire::kNameLength, "length"},
        {U"\U0001F35C", wire::kNameLength, ""}, // one character, two UTF-16 units
        {std::u32string(20, U'x'), wire::kNameLength, ""},
        {std::u32string(21, U'x'), wire::kNameLength, "length"},
        {std::u32string(10, U'\U0001F35C') + U"x", wire::kNameLength, "length"}, // 21 units in 11 characters
        {U"a\tb\r\nc", wire::kNameLength, ""},
        {U"a\x01"
         U"b",
         wire::kNameLength, "control character"},
        {U"a\x85"
         U"b",
         wire::kNameLength, "control character"}, // a C1 control
        {U"a||b", wire::kNameLength, "separator"},
        {U"a;;;b", wire::kNameLength, "separator"},
        {U"ab|", wire::kNameLength, "separator"}, // would run into the following "||"
        {U"a|b;;c", wire::kNameLength, ""},
        {U"xTyrantName:y", wire::kIdentLength, "key"},
        {U"Status:", wire::kIdentLength, "key"},
        {U"status:", wire::kIdentLength, ""}, // keys are matched as the client matches them, exactly
    };
    for (const auto &c : cases) {
        const char *p = field_problem(c.value, c.rule);
        CHECK_EQ(std::string(p ? p : ""), c.problem);
    }
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    auto year = [](int y) { return text::decode_utf8(std::to_string(y)).value(); };
    const int now = tm.tm_year + 1900;
    for (const auto &[y, plausible] : std::vector<std::pair<std::u32string, bool>>{
             {U"1900", true},
             {U"1899", false},
             {year(now + 1), true},
             {year(now + 2), false},
             {U"202", false},
             {U"02021", false},
             {U"\uFF12\uFF10\uFF12\uFF11", false}, // full-width digits
             {U"20a1", false},
         })
        CHECK_EQ(plausible_year(y), plausible);
}

// The order is the protocol's: the first rule that refuses decides, and
// what a rule after it would have said is never asked.
void report_rule_order()
{
    struct Facts final : ReportHistory
    {
        std::optional<std::int64_t> last;
        std::int64_t count = 0;
        bool dup = false;
        std::string asked;
        std::int64_t since = 0;
        std::optional<std::int64_t> last_from(const NewEntry &) override
        {
            asked += "last ";
            return last;
        }
        std::int64_t count_since(const NewEntry &, std::int64_t since_ms) override
        {
            asked += "count ";
            since = since_ms;
            return count;
        }
        bool duplicate(const NewEntry &) override
        {
            asked += "duplicate ";
            return dup;
        }
    };
    struct Case
    {
        Limits limits;
        std::optional<std::int64_t> last_ms;
        std::int64_t count;
        bool duplicate;
        StoreOutcome outcome;
        std::string asked;
    };
    const std::int64_t now = 1'800'000'000'000;
    const std::vector<Case> cases = {
        {{30000, 10}, std::nullopt, 0, false, StoreOutcome::Ok, "last count duplicate "},
        {{30000, 10}, now - 29999, 10, true, StoreOutcome::TooFast, "last "},
        {{30000, 10}, now - 30000, 0, false, StoreOutcome::Ok, "last count duplicate "}, // the interval has passed
        {{30000, 10}, now + 5000, 0, false, StoreOutcome::TooFast, "last "},             // a clock that stepped back
        {{30000, 10}, now - 60000, 10, true, StoreOutcome::DailyLimit, "last count "},
        {{30000, 10}, now - 60000, 9, true, StoreOutcome::Duplicate, "last count duplicate "},
        {{0, 10}, now, 10, true, StoreOutcome::DailyLimit, "count "},
        {{30000, 0}, now - 60000, 1000, false, StoreOutcome::Ok, "last duplicate "},
        {{0, 0}, now, 1000, true, StoreOutcome::Duplicate, "duplicate "},
    };
    NewEntry n;
    n.now_ms = now;
    for (const auto &c : cases) {
        Facts f;
        f.last = c.last_ms;
        f.count = c.count;
        f.dup = c.duplicate;
        CHECK_EQ(static_cast<int>(judge_report(n, c.limits, f)), static_cast<int>(c.outcome));
        CHECK_EQ(f.asked, c.asked);
        if (f.asked.find("count") != std::string::npos)
            CHECK_EQ(f.since, now - kDayMs);
    }
}

// A private directory for database files, removed with what is in it.
struct TempDir
{
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/parvellan-core-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::int64_t rows(sqlite3 *db) { return sqlite::pragma_int(db, "SELECT count(*) FROM t"); }

void sqlite_transactions()
{
    using namespace sqlite;
    TempDir dir;
    const std::string path = dir.path + "/t.db";
    StoreOptions quick;
    quick.busy_timeout = std::chrono::milliseconds(0);
    DbHandle db = open_connection(path, quick, true);
    exec(db.get(), "PRAGMA journal_mode = WAL; CREATE TABLE t(x INTEGER UNIQUE)");

    // Left by an exception, or by a commit that never came: rolled back.
    try {
        Transaction tx(db.get(), "BEGIN IMMEDIATE");
        exec(db.get(), "INSERT INTO t VALUES(1)");
        throw StoreError("the batch failed");
    } catch (const StoreError &) {}
    {
        Transaction tx(db.get(), "BEGIN IMMEDIATE");
        exec(db.get(), "INSERT INTO t VALUES(2)");
    }
    CHECK_EQ(rows(db.get()), std::int64_t{0});
    CHECK(sqlite3_get_autocommit(db.get()));
    {
        Stmt begin(db.get(), "BEGIN IMMEDIATE"), commit(db.get(), "COMMIT"),
            insert(db.get(), "INSERT INTO t VALUES(?1)");
        for (std::int64_t i : {3, 4}) {
            Transaction tx(begin, commit);
            Use u(insert);
            insert.bind(1, i).step();
            tx.commit();
        }
        // A failed statement inside rolls back the whole transaction, the
        // earlier statements with it.
        try {
            Transaction tx(begin, commit);
            Use u(insert);
            insert.bind(1, 5).step();
            insert.reset();
            insert.bind(1, 3).step(); // not unique
            tx.commit();
        } catch (const Error &e) {
            CHECK_EQ(e.primary_code(), SQLITE_CONSTRAINT);
        }
    }
    CHECK_EQ(rows(db.get()), std::int64_t{2});

    // Errors say what the store was doing: the innermost operation, once.
    DbHandle other = open_connection(path, quick);
    Transaction holding(other.get(), "BEGIN IMMEDIATE");
    try {
        operation("moderate", [&] { operation("insert batch", [&] { Transaction tx(db.get(), "BEGIN IMMEDIATE"); }); });
        CHECK(!"the write lock was taken twice");
    } catch (const Error &e) {
        CHECK_EQ(std::string(e.what()), std::string("sqlite: insert batch: database is locked"));
        CHECK_EQ(e.primary_code(), SQLITE_BUSY);
    }
    try {
        operation("list", [&] { Stmt s(db.get(), "SELECT x FROM nowhere"); });
        CHECK(!"a statement on a missing table was prepared");
    } catch (const Error &e) {
        CHECK_EQ(std::string(e.what()), std::string("sqlite: list: prepare: no such table: nowhere"));
    }
}

// Whether a piece is a long gram depends on its own characters only: every
// long gram of a text must be one of every value holding that text, or the
// index would miss entries. Texts of few characters, so that pairs repeat
// and weigh the same.
void long_grams_of_a_text_are_the_values()
{
    using parvellan::kLongestGram;
    using parvellan::long_gram_token;
    using parvellan::long_gram_tokens;
    using parvellan::long_grams;
    std::mt19937 rng(7);
    const std::u32string alphabet = {U'a', U'b', U'1', U' ', U'店', text::kFieldSeparator};
    for (int round = 0; round < 3000; ++round) {
        std::u32string value;
        for (std::size_t n = 1 + rng() % 60; value.size() < n;)
            value += alphabet[rng() % (round % 2 ? alphabet.size() : 3)];
        const std::string tokens = " " + long_gram_tokens(text::encode_utf8(value)) + " ";
        for (int cut = 0; cut < 4; ++cut) {
            const std::size_t at = rng() % value.size(), len = rng() % (value.size() - at + 1);
            const std::u32string piece = value.substr(at, len);
            const auto grams = long_grams(piece);
            for (const auto &g : grams) {
                CHECK(g.text.size() >= 4 && g.text.size() <= kLongestGram);
                CHECK(piece.substr(g.at, g.text.size()) == g.text);
                CHECK(g.text.find(text::kFieldSeparator) == std::u32string::npos);
                CHECK(tokens.find(" " + long_gram_token(g.text) + " ") != std::string::npos);
            }
            // Every piece of four characters within a field is one.
            for (std::size_t i = 0; i + 4 <= piece.size(); ++i)
                if (piece.substr(i, 4).find(text::kFieldSeparator) == std::u32string::npos)
                    CHECK(std::any_of(grams.begin(), grams.end(),
                                      [&](const auto &g) { return g.text == piece.substr(i, 4); }));
        }
    }
}

// Which long grams a search ANDs: the rarest first, then those that reach
// past the ones taken, while they are rare, up to the most asked for, and
// until those taken are enough.
void long_grams_anded()
{
    using parvellan::LongGram;
    const std::vector<LongGram> grams = {{U"abcd", 0}, {U"bc", 1}, {U"cdwx", 2}, {U"wxyz", 4}};
    const std::vector<std::u32string> ranked = {U"abcd", U"bc", U"cdwx", U"wxyz"};
    auto texts = [](const std::vector<LongGram> &taken) {
        std::vector<std::u32string> out;
        for (const auto &g : taken)
            out.push_back(g.text);
        return out;
    };
    auto rare = [](const std::u32string &) { return true; };
    auto not_wxyz = [](const std::u32string &t) { return t != U"wxyz"; };
    auto two = [](const std::vector<LongGram> &taken) { return taken.size() == 2; };
    struct Case
    {
        std::size_t most;
        std::function<bool(const std::u32string &)> rare_enough;
        std::function<bool(const std::vector<LongGram> &)> enough;
        std::vector<std::u32string> taken;
    };
    const std::vector<Case> cases = {
        {4, rare, {}, {U"abcd", U"cdwx", U"wxyz"}}, // "bc" lies within "abcd"
        {2, rare, {}, {U"abcd", U"cdwx"}},
        {4, not_wxyz, {}, {U"abcd", U"cdwx"}},
        {4, rare, two, {U"abcd", U"cdwx"}},
    };
    for (const auto &c : cases)
        CHECK(texts(parvellan::rarest_long_grams(grams, ranked, c.most, c.rare_enough, c.enough)) == c.taken);
}

// The index keeps buckets of long grams: entries holding another gram of
// the same bucket are candidates of a search, never answers.
void long_gram_buckets_only_give_candidates()
{
    using parvellan::long_gram_token;
    std::map<std::string, std::u32string> seen;
    std::u32string held, searched;
    const std::string digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t n = 0; searched.empty(); ++n) {
        std::u32string g;
        for (std::size_t k = n, i = 0; i < 4; ++i, k /= digits.size())
            g += static_cast<char32_t>(digits[k % digits.size()]);
        auto [it, added] = seen.emplace(long_gram_token(g), g);
        if (!added)
            held = it->second, searched = g;
    }
    const std::string path
        = std::filesystem::temp_directory_path() / ("long-grams-" + std::to_string(getpid()) + ".db");
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    {
        auto store = open_sqlite(path, {});
        std::vector<NewEntry> batch;
        auto add = [&](const std::string &name, const std::string &event) {
            batch.push_back(prepare_entry(name, "ID-" + std::to_string(batch.size()), "2021", event,
                                          "10.0.0." + std::to_string(batch.size() % 250), 1'700'000'000'000));
        };
        add("TARGET", "holds " + text::encode_utf8(searched) + " once");
        // Many newer entries, few of them holding the other gram of the bucket,
        // so that the bucket is rare enough to be looked up.
        for (int i = 0; i < 3000; ++i)
            add("FILLER " + std::to_string(i),
                i % 60 ? "nothing here " + std::to_string(i) : "holds " + text::encode_utf8(held));
        const auto outcomes = store->insert_batch(batch, {0, 0});
        CHECK(std::all_of(outcomes.begin(), outcomes.end(), [](StoreOutcome o) { return o == StoreOutcome::Ok; }));
        for (int round = 0; round < 2; ++round) {
            Query q;
            q.folded = searched;
            const ListResult r = store->list(q);
            CHECK(!r.timed_out);
            CHECK_EQ(r.entries.size(), std::size_t{1});
            CHECK(!r.entries.empty() && r.entries.front().name == "TARGET");
        }
    }
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

// A burst of small batches leaves the search indexes in many segments,
// each of which every search term is looked up in. The writer merges them
// while it has no batch, a bounded step at a time, starting with what an
// earlier run left; the answers stay the same, and a report that comes
// meanwhile is stored as ever.
void writer_merges_while_idle()
{
    TempDir dir;
    const std::string path = dir.path + "/merge.db";
    // Each small segment is a leaf of its own.
    auto leaves = [&] {
        sqlite::DbHandle db = sqlite::open_connection(path, {});
        return sqlite::pragma_int(db.get(), "SELECT count(*) FROM entry_trigrams_data");
    };
    auto store = open_sqlite(path, {});
    // Fewer batches than make a commit merge (16).
    for (int i = 0; i < 12; ++i)
        CHECK(store->insert_batch({prepare_entry("SHOP " + std::to_string(i), "ID-" + std::to_string(i), "2021",
                                                 "rude price " + std::to_string(i), "10.0.0.1", 1'700'000'000'000)},
                                  {0, 0})
              == std::vector<StoreOutcome>{StoreOutcome::Ok});
    Query q;
    q.folded = U"rude price";
    q.page = 2;
    q.page_size = 5;
    const auto before = store->list(q);
    const std::int64_t piled = leaves();
    CHECK(piled >= 12);
    {
        InsertQueue queue(*store, {0, 0});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (leaves() >= piled && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CHECK(leaves() < piled);
        std::mutex mu;
        std::condition_variable cv;
        std::optional<StoreOutcome> outcome;
        queue.submit(prepare_entry("LATE", "ID-LATE", "2021", "came meanwhile", "10.0.0.2", 1'700'000'000'000),
                     [&](StoreOutcome o) {
                         std::lock_guard lk(mu);
                         outcome = o;
                         cv.notify_all();
                     });
        std::unique_lock lk(mu);
        cv.wait_for(lk, std::chrono::seconds(30), [&] { return outcome.has_value(); });
        CHECK(outcome == StoreOutcome::Ok);
    }
    const auto after = store->list(q);
    CHECK_EQ(after.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < std::min(before.entries.size(), after.entries.size()); ++i)
        CHECK_EQ(after.entries[i].id, before.entries[i].id);
}

} // namespace

int main(int argc, char **argv)
{
    return harness::run_cases(
        {
            {"strict UTF-8", strict_utf8},
            {"lengths, trims and folds", lengths_trims_and_folds},
            {"refused controls and the listing", refused_controls_and_listing},
            {"addresses", addresses},
            {"trusted proxy rule", trusted_proxy_rule},
            {"page anchors", page_anchors},
            {"rare pieces", rare_pieces},
            {"texts that cannot match", texts_that_cannot_match},
            {"page cache bounds", page_cache_bounds},
            {"search gate turns", search_gate_turns},
            {"notices held back", notices_held_back},
            {"report values", report_values},
            {"report rule order", report_rule_order},
            {"sqlite transactions", sqlite_transactions},
            {"long grams of a text are the values", long_grams_of_a_text_are_the_values},
            {"long gram buckets only give candidates", long_gram_buckets_only_give_candidates},
            {"long grams ANDed", long_grams_anded},
            {"writer merges while idle", writer_merges_while_idle},
        },
        {argv + 1, argv + argc});
}
