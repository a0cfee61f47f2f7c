// The PostgreSQL store's schema and the functions it keeps in the database.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/src/pg_conn.h"

namespace parvellan::pg {

// Brings the schema up to date on the writer's connection and puts the
// report batch function in place, in one transaction; instances starting
// together take turns. Throws StoreError, and for a standby in recovery,
// which takes no migrations; StoreInterrupted when `stop` turned true
// during a migration, which then left the schema as it was.
void migrate(Conn &writer, const std::atomic<bool> *stop = nullptr);

// The index of long grams holds one bigint a bucket and entry: the bucket
// above the entry id's kLongGramIdBits, so that one B-tree of plain
// numbers walks a bucket's entries newest first.
inline constexpr int kLongGramIdBits = 40;
std::int64_t long_gram_key(std::uint32_t bucket, std::int64_t entry_id);
// The buckets of a haystack's long grams, space-separated decimals, as the
// report batch function takes them.
std::string long_gram_buckets_text(const std::string &haystack);

// The same index keeps pieces of three characters in buckets of their
// own, hashed above the long grams' ones, so that a search of one walks
// the newest holders of its piece. The space ends one bucket short of
// what the key leaves: a walk bounds a bucket by the next one's base.
inline constexpr std::uint32_t kTripleBucketsEnd = (std::uint32_t{1} << (63 - kLongGramIdBits)) - 1;
std::uint32_t triple_bucket(std::u32string_view triple);
// The pieces kept: those with a character other than an ASCII letter or
// digit (Han words, pieces across a space or a hyphen), none crossing a
// field separator. Their pairs are often each common and seldom together,
// so the pair walks read hundreds of holders for a page of them. A piece
// of ASCII letters and digits the pair walks answer about as fast, and
// keeping those too cost reports a third of their rate at a million
// entries, where these alone cost too little to tell from the noise.
bool indexed_triple(std::u32string_view piece);
// A haystack's distinct buckets of three-character pieces, ascending; and
// as the batch function takes them.
std::vector<std::uint32_t> triple_buckets(const std::string &haystack);
std::string triple_buckets_text(const std::string &haystack);

// The side table keys a piece of one or two characters by a number: the
// first character's code above 32 bits, the second's plus one below (none
// for a single character), so that its B-tree compares integers rather
// than collated text. The pieces are those of text::gram_tokens; the
// batch function takes an entry's as space-separated decimals.
std::int64_t gram_code(std::u32string_view piece);
std::string gram_codes_text(std::string_view tokens);

// A standby runs no migrations: it shows the primary's schema once it has
// replayed it, which a service started with the primary waits for (within
// moments). Throws StoreError past that, or for a schema of another version.
void await_standby_schema(const std::string &read_database);

} // namespace parvellan::pg
