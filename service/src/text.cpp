/*
 * Converts and normalises the text, addresses and times that the rest of the service stores,
 * searches and shows. Character work goes through code points: decode_utf8 checks and unpacks the
 * bytes, trimming, case mapping or gram building works on the result, and encode_utf8 packs it
 * again. Malformed input is mostly reported as an empty optional, though trim_utf8 and
 * escape_listing_field return a string regardless. The case mappings share one locale object
 * created on first use, independent of the process locale.
 */
#include "service/src/text.h"

#include "wire/protocol.h"

#include <arpa/inet.h>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <locale.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

namespace parvellan::text {

// Strict decoder: one malformed sequence rejects the whole string, with no replacement characters.
// Empty input is valid and gives an empty result.
std::optional<std::u32string> decode_utf8(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // Smallest code point that needs this sequence length. It exposes overlong forms: the
        // bytes C0 80 decode to 0, which is below 0x80, and are refused.
        char32_t min;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else
            return std::nullopt;
        // i + extra is the index of the last continuation byte and must lie inside the string. E2
        // 82 at the end of input has extra = 2 but only one byte after the lead, so it is refused
        // before the loop reads past the end.
        if (i + extra >= s.size())
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29 gives
            // 0xE9.
            cp = (cp << 6) | (b & 0x3F);
        }
        // The bit patterns can also express overlong forms, UTF-16 surrogates and values beyond
        // Unicode, none of which are legal UTF-8. F4 90 80 80, for one, yields 0x110000.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Does no checking of its own: it expects code points such as decode_utf8 produces, and would
// encode a surrogate as it stands.
std::string encode_utf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view s) { return decode_utf8(s).has_value(); }

bool is_refused_control(char32_t c)
{
    // Tab, line feed and carriage return pass. The second range covers DEL together with the C1
    // controls.
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7f && c <= 0x9f) || wire::isBidiControl(c);
}

// Malformed UTF-8 and an embedded U+0000 both come back as nullopt, so the caller cannot tell them
// apart.
std::optional<std::u32string> decode_search(std::string_view s)
{
    auto d = decode_utf8(s);
    if (d && d->find(U'\0') != std::u32string::npos)
        return std::nullopt;
    return d;
}

std::string escape_listing_field(std::string_view utf8)
{
    auto d = decode_utf8(utf8);
    if (!d)
        return "\\(not UTF-8)";
    std::string out;
    out.reserve(utf8.size());
    char buf[16];
    for (char32_t c : *d) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
                out += buf;
            } else if ((c >= 0x80 && c <= 0x9f) || wire::isBidiControl(c)) {
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += encode_utf8(std::u32string_view(&c, 1));
            }
        }
    }
    return out;
}

// Counts UTF-16 code units: a code point from 0x10000 up needs a surrogate pair and counts as two.
std::size_t utf16_length(std::u32string_view s)
{
    std::size_t n = 0;
    for (char32_t c : s)
        n += c >= 0x10000 ? 2 : 1;
    return n;
}

// The white space the client's trim removes (Unicode White_Space).
bool is_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string trim(std::u32string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    // Stopping at b makes a string of nothing but white space come out empty instead of running
    // past its start.
    while (e > b && is_space(s[e - 1]))
        --e;
    return std::u32string(s.substr(b, e - b));
}

std::string trim_utf8(std::string_view s)
{
    // Text that does not decode is returned unchanged, so validity has to be checked separately.
    auto d = decode_utf8(s);
    return d ? encode_utf8(trim(*d)) : std::string(s);
}

namespace {
// The C.UTF-8 locale carries the full Unicode simple case mappings, and
// using it explicitly keeps the process locale (and printf) untouched.
locale_t unicode_locale()
{
    // Built once, even with several threads arriving together, and kept for the life of the
    // process. If C.UTF-8 is not installed the "C" locale stands in, and letters outside ASCII
    // then keep their case.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

// Each character through one of the C library's case mappings, in the
// Unicode locale.
std::u32string case_mapped(std::u32string_view s, wint_t (*map)(wint_t, locale_t))
{
    // The mapping is one character to one character, so the result has as many code points as the
    // input; a letter whose full upper case is two letters cannot expand.
    std::u32string out(s);
    locale_t loc = unicode_locale();
    for (auto &c : out)
        c = static_cast<char32_t>(map(static_cast<wint_t>(c), loc));
    return out;
}
} // namespace

std::u32string fold(std::u32string_view s) { return case_mapped(s, towlower_l); }

// The second argument must already be folded, since only s is folded here. An empty one is found
// in any text that decodes; malformed s gives nullopt rather than false.
std::optional<bool> folded_contains(std::string_view s, std::string_view folded)
{
    static const auto ascii = [] {
        std::array<char, 128> t{};
        locale_t loc = unicode_locale();
        for (int c = 0; c < 128; ++c)
            t[static_cast<std::size_t>(c)] = static_cast<char>(towlower_l(c, loc));
        return t;
    }();
    // Kept per thread so that repeated calls reuse its capacity without locking.
    thread_local std::string buf;
    buf.resize(s.size());
    std::size_t i = 0;
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i)
        buf[i] = ascii[static_cast<unsigned char>(s[i])];
    // A byte outside ASCII ended the quick loop. The whole string is then decoded and folded
    // afresh, replacing the part already written to buf.
    if (i < s.size()) {
        auto d = decode_utf8(s);
        if (!d)
            return std::nullopt;
        buf = encode_utf8(fold(*d));
    }
    // Comparing bytes is enough: in valid UTF-8 a match cannot begin in the middle of a character.
    return buf.find(folded) != std::string::npos;
}

std::u32string upper(std::u32string_view s) { return case_mapped(s, towupper_l); }

namespace {
void append_hex(std::string &out, char32_t c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(c));
    out += buf;
}
std::string unigram(char32_t a)
{
    std::string t = "u";
    append_hex(t, a);
    return t;
}
std::string bigram(char32_t a, char32_t b)
{
    std::string t = "b";
    append_hex(t, a);
    // Hex numbers here vary in width, and 'x' is not a hex digit, so it marks where the first
    // ends: 'a' and 'b' give "b61x62".
    t += 'x';
    append_hex(t, b);
    return t;
}
} // namespace

// Pairs are formed inside a field and never across two. The field "ab" gives the keys (61, 0),
// (61, 63) and (62, 0) in hex, which come out as "u61 b61x62 u62". Repeated grams appear once, and
// empty fields add nothing.
std::string gram_tokens(const std::vector<std::u32string> &folded_fields)
{
    // Code points fit in 21 bits: a single character is (c, 0) and a pair
    // (a, b + 1), so both sort and deduplicate as plain integers.
    std::vector<std::uint64_t> keys;
    for (const auto &f : folded_fields) {
        for (std::size_t i = 0; i < f.size(); ++i) {
            keys.push_back(static_cast<std::uint64_t>(f[i]) << 32);
            // The last character has no successor and yields only its single gram. Adding 1 keeps
            // the low half non-zero, so a pair ending in U+0000 still differs from a single
            // character.
            if (i + 1 < f.size())
                keys.push_back((static_cast<std::uint64_t>(f[i]) << 32) | (f[i + 1] + 1u));
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::string out;
    out.reserve(keys.size() * 10);
    for (auto k : keys) {
        if (!out.empty())
            out += ' ';
        const auto a = static_cast<char32_t>(k >> 32);
        const auto b = static_cast<std::uint32_t>(k & 0xffffffffu);
        out += b == 0 ? unigram(a) : bigram(a, static_cast<char32_t>(b - 1));
    }
    return out;
}

// Spells a query gram exactly as gram_tokens does, so the two must change together. q must not be
// empty, and characters after the second are ignored.
std::string gram_token(std::u32string_view q) { return q.size() == 1 ? unigram(q[0]) : bigram(q[0], q[1]); }

// Parsing and printing again gives different spellings of one address the same text. Anything that
// is not a plain numeric address returns nullopt.
std::optional<std::string> canonical_address(const std::string &s)
{
    in_addr v4;
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        char buf[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &v4, buf, sizeof buf);
        return std::string(buf);
    }
    in6_addr v6;
    if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        // A v4 client reaching a dual-stack socket is still a v4 client.
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        // The twelve-byte prefix marks an IPv4 address carried in IPv6; the last four bytes are
        // the IPv4 address, already in the network order inet_ntop expects.
        if (std::equal(mapped, mapped + 12, v6.s6_addr)) {
            char buf[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, v6.s6_addr + 12, buf, sizeof buf);
            return std::string(buf);
        }
        char buf[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &v6, buf, sizeof buf);
        return std::string(buf);
    }
    return std::nullopt;
}

namespace {
std::optional<std::array<unsigned, 8>> v6_groups(const std::string &s)
{
    in6_addr v6;
    if (inet_pton(AF_INET6, s.c_str(), &v6) != 1)
        return std::nullopt;
    std::array<unsigned, 8> g{};
    // Address bytes are in network order, so the high byte comes first: 0x20 and 0x01 make 0x2001.
    for (int i = 0; i < 8; ++i)
        g[i] = (v6.s6_addr[2 * i] << 8) | v6.s6_addr[2 * i + 1];
    return g;
}
} // namespace

// Called for every entry of every page a search answers: written out by
// hand rather than through std::to_string and snprintf.
std::string mask_address(const std::string &addr)
{
    // Large enough for both forms: two decimal numbers and a dot take at most 7 characters, three
    // hex groups with colons and the star at most 16.
    char buf[32];
    char *o = buf;
    // to_chars writes no terminator, so o tracks the end of the text and the results are built
    // from the range buf to o.
    auto put = [&](unsigned v, int base) { o = std::to_chars(o, buf + sizeof buf, v, base).ptr; };
    in_addr v4;
    if (inet_pton(AF_INET, addr.c_str(), &v4) == 1) {
        const auto *b = reinterpret_cast<const unsigned char *>(&v4);
        put(b[0], 10);
        *o++ = '.';
        put(b[1], 10);
        return std::string(buf, o) + ".*.*";
    }
    if (auto g = v6_groups(addr)) {
        // Three groups keep the first 48 bits and hide the remaining 80.
        for (int i = 0; i < 3; ++i) {
            put((*g)[i], 16);
            *o++ = ':';
        }
        *o++ = '*';
        return std::string(buf, o);
    }
    // Text that parses as neither kind is hidden entirely rather than shown.
    return "*";
}

// IPv6 addresses that share their first 64 bits get one key, so changing the lower half does not
// escape a limit counted by it. Other text is its own key. Pass the canonical_address form: an
// IPv4 address still in its mapped spelling would be grouped as IPv6.
std::string rate_key(const std::string &addr)
{
    if (auto g = v6_groups(addr)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%x:%x:%x:%x::/64", (*g)[0], (*g)[1], (*g)[2], (*g)[3]);
        return buf;
    }
    return addr;
}

// Called for every entry of every page a search answers: gmtime_r takes
// the C library's time-zone lock each time, one lock for every thread.
std::string iso8601_utc(std::int64_t unix_ms)
{
    using namespace std::chrono;
    const sys_seconds t{seconds{unix_ms / 1000}};
    // floor, unlike plain division, rounds towards the past, so times before 1970 work: -1000 ms
    // is second -1, which falls on day -1 at 23:59:59.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    // The fixed template below has room for exactly four year digits; other years go through
    // strftime and its larger buffer.
    if (y < 0 || y > 9999) {
        std::time_t tt = static_cast<std::time_t>(unix_ms / 1000);
        std::tm tm{};
        gmtime_r(&tt, &tm);
        char buf[48];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return buf;
    }
    const hh_mm_ss hms{t - day};
    char buf[] = "0000-00-00T00:00:00Z";
    // Overwrites two digits at a fixed position and relies on v being below 100, which is why the
    // year is written in two halves: 987 becomes "09" and "87".
    auto two = [&](int at, unsigned v) {
        buf[at] = static_cast<char>('0' + v / 10);
        buf[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, static_cast<unsigned>(y / 100));
    two(2, static_cast<unsigned>(y % 100));
    two(5, static_cast<unsigned>(ymd.month()));
    two(8, static_cast<unsigned>(ymd.day()));
    two(11, static_cast<unsigned>(hms.hours().count()));
    two(14, static_cast<unsigned>(hms.minutes().count()));
    two(17, static_cast<unsigned>(hms.seconds().count()));
    // sizeof counts the terminating zero of the template, so 21 - 1 leaves the 20 visible
    // characters.
    return std::string(buf, sizeof buf - 1);
}

// Both sides are hashed first so the comparison time depends on neither the
// content nor the length of the secret.
bool constant_time_equal(std::string_view a, std::string_view b)
{
    unsigned char ha[SHA256_DIGEST_LENGTH], hb[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(a.data()), a.size(), ha);
    SHA256(reinterpret_cast<const unsigned char *>(b.data()), b.size(), hb);
    // CRYPTO_memcmp does not stop at the first difference, as memcmp may, and returns 0 when the
    // digests are equal.
    return CRYPTO_memcmp(ha, hb, sizeof ha) == 0;
}

} // namespace parvellan::text
