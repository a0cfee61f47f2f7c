// Text handling shared by the HTTP front end and the stores: UTF-8 checks,
// the client's notion of length (UTF-16 code units), trimming, case folding
// for search and duplicate keys, and the index tokens derived from a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvellan::text {

// Decodes strict UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
std::optional<std::u32string> decode_utf8(std::string_view s);
std::string encode_utf8(std::u32string_view s);
bool is_valid_utf8(std::string_view s);

// Control characters a stored value may not hold: C0 except tab and line
// ends, DEL, the C1 range U+0080-U+009F (which terminals also obey), and
// the direction controls, with which a value could turn its neighbours
// round wherever it is shown.
bool is_refused_control(char32_t c);

// A search text as the list request may carry it: valid UTF-8 without NUL,
// which no stored value holds and which C APIs would silently cut at.
std::optional<std::u32string> decode_search(std::string_view s);

// A stored value for one tab-separated line of the moderator's listing:
// backslash, tab, line ends and every other control character escaped
// (\\, \t, \n, \r, \xHH, \u0085, \u202e), so a value can never start a
// line or a column of its own, nor turn its neighbours round.
std::string escape_listing_field(std::string_view utf8);

// The client measures and cuts text in UTF-16 code units.
std::size_t utf16_length(std::u32string_view s);

bool is_space(char32_t c);
std::u32string trim(std::u32string_view s);
std::string trim_utf8(std::string_view s); // input must be valid UTF-8

// One code point to one code point, so lengths survive folding and the
// search indexes can count characters on the folded text.
std::u32string fold(std::u32string_view s);
std::u32string upper(std::u32string_view s);

// Whether the folded form of UTF-8 text holds `folded`, which is UTF-8 as
// encode_utf8(fold(...)) gives it; nothing for text that is not UTF-8.
// ASCII text, which most values are, is folded without allocating.
std::optional<bool> folded_contains(std::string_view utf8, std::string_view folded);

// Text that the search indexes see: folded, fields kept apart by a control
// character no stored value may hold, so no match can span two fields.
inline constexpr char32_t kFieldSeparator = U'\x01';

// Space-separated tokens naming every distinct single character and pair of
// adjacent characters of the folded fields, spelled in hex so that any
// tokenizer keeps them whole ("u4e2d", "b61x62"). Searches of one or two
// characters look up exactly one such token.
std::string gram_tokens(const std::vector<std::u32string> &folded_fields);
std::string gram_token(std::u32string_view folded_query); // 1 or 2 chars

// "203.0.*.*" for IPv4; IPv6 keeps its first three groups ("2001:db8:5:*").
std::string mask_address(const std::string &addr);
// The unit rate limits apply to: the IPv4 address, or the /64 of an IPv6
// address, because one IPv6 host routinely owns a whole /64.
std::string rate_key(const std::string &addr);
// Canonical text for an address literal, or nothing if it is not one.
std::optional<std::string> canonical_address(const std::string &s);

std::string iso8601_utc(std::int64_t unix_ms);

bool constant_time_equal(std::string_view a, std::string_view b);

} // namespace parvellan::text
