// Searches an attacker picks to make the store's plans expensive: identifier
// fragments, digits, punctuation, mixed scripts, repeated characters, texts
// of nothing but common pieces, texts longer than any field, deep pages.
// Whatever plan answers them, the answer must be the one a plain substring
// match gives, and the service must keep serving.
#include <atomic>
#include <thread>

#include "tests/service/harness.h"

using namespace harness;

namespace {

std::string addr(int n) { return "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1); }

std::vector<std::string> names_of(const Reply &r)
{
    std::vector<std::string> out;
    for (auto &rec : parse_list(r.body))
        out.push_back(rec.at("TyrantName:"));
    return out;
}

// Exactly `n` characters of common words, not ending in a space.
std::string common_words(std::size_t n, const std::string &words)
{
    std::string s;
    while (s.size() < n)
        s += words;
    s.resize(n);
    if (s.back() == ' ')
        s.back() = 'x';
    return s;
}

std::string repeated(const std::string &s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

const std::string kDecoyEvent = "service shop store rude price tea rice never again";
const std::string kLongest = common_words(200, "price again shop never rude tea store rice service ");

void search_attacks()
{
    Service svc(env().new_database(), {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit", "0"});
    // Oldest first.
    const std::vector<std::array<std::string, 3>> targets = {
        {"ID HOLDER", "ID-1234", "identifier fragment probe entry"},
        {"DIGITS", "12341234", "numbers 1234 and 4321, then 1234 again"},
        {"PUNCT", "A-B.C", "what?! really... yes!!! -- (ok)"},
        {"混合Mix", "MX-店1", "mixed 黑店 shop 老闆 text ÄÖÜ here"},
        {"REPEAT", "AAAAAA", "aaaaaaaaaaaaaaaaaaaaaaaa 店店店店店店"},
        {"LONGEST", "L-1", kLongest},
    };
    int n = 0;
    for (const auto &t : targets)
        CHECK_EQ(svc.insert(t[0], t[1], t[2], "2021", addr(++n)).body, "OK");
    // Newer entries that hold most pieces of the searches below, and none of their texts.
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const int k = t * 50 + i;
                ok += svc.insert("DECOY " + std::to_string(k), "ID-" + std::to_string(2000 + k), kDecoyEvent, "2021",
                                 addr(100 + k))
                          .body
                    == "OK";
            }
        });
    for (auto &th : threads)
        th.join();
    CHECK_EQ(ok.load(), 300);

    struct Case
    {
        std::string query;
        int page;
        std::vector<std::string> names; // newest first; empty: "No rows"
        std::size_t decoys = 0;         // or this many decoys, and nothing else
    };
    const std::vector<Case> cases = {
        // Identifier fragments and digits: every decoy holds "id-" and "d-2".
        {"ID-1234", 1, {"ID HOLDER"}},
        {"id-12", 1, {"ID HOLDER"}},
        {"d-1234", 1, {"ID HOLDER"}},
        {"1234", 1, {"DIGITS", "ID HOLDER"}},
        {"41234", 1, {"DIGITS"}},
        {"id-2", 1, {}, 20},
        {"id-2299", 1, {"DECOY 299"}},
        {"d-2299", 1, {"DECOY 299"}},
        {"id-229", 1, {}, 10},
        {"id-3", 1, {}},
        {"-", 2, {}, 20},
        // Punctuation.
        {"?!", 1, {"PUNCT"}},
        {"!!!", 1, {"PUNCT"}},
        {"...", 1, {"PUNCT"}},
        {"--", 1, {"PUNCT"}},
        {"(ok)", 1, {"PUNCT"}},
        {"!?", 1, {}},
        // Mixed scripts.
        {"黑店 shop", 1, {"混合Mix"}},
        {"混合mix", 1, {"混合Mix"}},
        {"äöü", 1, {"混合Mix"}},
        {"x-店1", 1, {"混合Mix"}},
        {"shop 黑店", 1, {}},
        // Repeated characters.
        {std::string(24, 'a'), 1, {"REPEAT"}},
        {std::string(25, 'a'), 1, {}},
        {"店店店店店店", 1, {"REPEAT"}},
        {"店店店店店店店", 1, {}},
        // Nothing but common pieces: the decoys hold every one.
        {"service shop store", 1, {}, 20},
        {"never again shop", 1, {}},
        {"rude tea", 1, {"LONGEST"}}, // every decoy holds each of its pairs, none the text
        {"store rude price tea rice never again service", 1, {}},
        {kLongest, 1, {"LONGEST"}}, // as long as a field may be
        {kLongest.substr(1), 1, {"LONGEST"}},
        {kLongest + "x", 1, {}}, // longer than any field
        {common_words(16'000, "service shop store "), 1, {}},
        {repeated("店", 1000), 1, {}},
        // Against the long grams: periodic digits, words out of the decoys'
        // order, scripts and punctuation run together, near misses, and a
        // text across two fields.
        {"12341234", 1, {"DIGITS"}},
        {"4321, then 1234 again", 1, {"DIGITS"}},
        {"4321, then 1235", 1, {}},
        {"rude tea store rice", 1, {"LONGEST"}},
        {"rice service price again shop never", 1, {"LONGEST"}},
        {"rude price tea rice never", 1, {}, 20},
        {"shop 老闆 text äöü", 1, {"混合Mix"}},
        {"ÄÖÜ HERE", 1, {"混合Mix"}},
        {"what?! really... yes!!!", 1, {"PUNCT"}},
        {"really.... yes", 1, {}},
        {"aaaaaaaaaaaa 店店店", 1, {"REPEAT"}},
        {"repeataaaaaa", 1, {}},
        // What no stored value holds.
        {"a\x01"
         "b",
         1,
         {}},
        {"\x7f", 1, {}},
        {"\xc2\x85", 1, {}},
        {"||", 1, {}},
        {";;;", 1, {}},
        // Deep pages.
        {"", 500, {}},
        {"shop", 500, {}},
        {"id-", 16, {"ID HOLDER"}},
        {"-", 16, {"LONGEST", "混合Mix", "PUNCT", "ID HOLDER"}},
    };
    for (int round = 0; round < 2; ++round) // the second may remember what the first learnt
        for (const auto &c : cases) {
            const Reply r = svc.list(c.query, c.page);
            const std::vector<std::string> got = names_of(r);
            bool right = r.status == 200;
            if (c.decoys) {
                right = right && got.size() == c.decoys;
                for (const auto &name : got)
                    right = right && name.rfind("DECOY ", 0) == 0;
            } else if (c.names.empty()) {
                right = right && r.body == "No rows";
            } else {
                right = right && got == c.names;
            }
            if (!right)
                std::cerr << "   search " << show(c.query.substr(0, 60)) << " page " << c.page << ": " << r.status
                          << " " << show(r.body.substr(0, 200)) << std::endl;
            CHECK(right);
        }
    // Still serving, and the long texts were answered without the store.
    CHECK_EQ(names_of(svc.list("LONGEST", 1)), std::vector<std::string>{"LONGEST"});
    CHECK_EQ(svc.insert("AFTER", "ID-9", "still taking reports after all that", "2021", addr(999)).body, "OK");
    // Texts whose pages came out short, which a store may then read with
    // the walk's count in one go, until newer entries fill them: one walked
    // on its long grams, one on its pairs.
    int at = 1000;
    for (const std::string text : {"zq-4711", "qzk"}) {
        for (int round = 0; round < 2; ++round)
            CHECK_EQ(svc.list(text, 1).body, "No rows");
        std::vector<std::string> newest;
        for (int i = 0; i < 21; ++i) {
            const std::string name = "FILL " + text + " " + std::to_string(i);
            CHECK_EQ(
                svc.insert(name, "ID-" + std::to_string(at), "an entry that holds " + text + " once", "2021", addr(at))
                    .body,
                "OK");
            ++at;
            newest.insert(newest.begin(), name);
        }
        CHECK_EQ(names_of(svc.list(text, 1)), std::vector<std::string>(newest.begin(), newest.begin() + 20));
        CHECK_EQ(names_of(svc.list(text, 2)), std::vector<std::string>{newest.back()});
    }
}

// Hundreds of newer entries hold every trigram of a long text of common
// words, many times over, but not the text: the store may give up on such
// a search (TIMEOUT) rather than walk them all, but must never answer
// without the one old entry that holds it.
void long_common_text()
{
    Service svc(env().new_database(), {"--trusted-proxy", "127.0.0.1", "--min-interval", "0", "--daily-limit", "0"});
    const std::string text = common_words(200, "shop store service ");
    std::string near = text;
    near[100] = near[100] == 'x' ? 'y' : 'x';
    CHECK_EQ(svc.insert("TARGET", "T-1", text, "2021", addr(1)).body, "OK");
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                ok += svc.insert("NEAR " + std::to_string(t * 100 + i), "N-1", near, "2021", addr(10 + t * 100 + i))
                          .body
                    == "OK";
        });
    for (auto &th : threads)
        th.join();
    CHECK_EQ(ok.load(), 800);
    for (const std::string &search : {text, text.substr(0, 120), text.substr(50)}) {
        for (int round = 0; round < 2; ++round) {
            const Reply r = svc.list(search, 1);
            CHECK_EQ(r.status, 200);
            if (r.body != "TIMEOUT")
                CHECK_EQ(names_of(r), std::vector<std::string>{"TARGET"});
        }
    }
    CHECK_EQ(parse_list(svc.list(text.substr(150), 1).body).size(), 20u); // the newer ones hold this end
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {{"search attacks", search_attacks}, {"long common text", long_common_text}});
}
