/*
 * Chooses the storage backend from the database string and derives the values that searching and
 * duplicate detection rely on. Text is decoded to code points, case-mapped and encoded again
 * before it is joined, hashed or split into grams. prepare_entry does this for a whole report,
 * while search_haystack and search_grams give the same index values from plain fields. A change to
 * one route must be made in the other, or their index values stop agreeing.
 */
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

#include "service/src/log.h"
#include "service/src/store.h"
#include "service/src/text.h"

namespace parvellan {

std::unique_ptr<Store> open_store(const std::string &database, const StoreOptions &opts)
{
    // rfind with position 0 can match only at the start, so this is a prefix test; substr(7) then
    // drops the seven characters of "sqlite:".
    if (database.rfind("sqlite:", 0) == 0) {
        const std::string path = database.substr(7);
        if (path.empty())
            throw std::invalid_argument("sqlite: needs a file path, as in sqlite:/var/lib/register.db");
        if (!opts.read_database.empty())
            throw std::invalid_argument("--read-database needs a PostgreSQL --database");
        return open_sqlite(path, opts);
    }
    if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0)
        return open_postgres(database, opts);
    throw std::invalid_argument("unknown database kind; use sqlite:PATH or a postgresql:// URI");
}

void stop_durability_unknown(const std::string &why)
{
    log::warning("store: " + why + "; durability unknown, stopping so that recovery decides");
    // _Exit runs no destructors or atexit handlers and need not flush streams, so the warning is
    // pushed out first.
    std::fflush(stderr);
    std::_Exit(kExitDurabilityUnknown);
}

namespace {
std::u32string decode(const std::string &s)
{
    auto d = text::decode_utf8(s);
    if (!d)
        throw StoreError("stored text is not UTF-8");
    return *d;
}

std::string hex_sha256(const std::string &s)
{
    unsigned char h[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(s.data()), s.size(), h);
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : h) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// From folded fields.
std::string haystack_of(const std::u32string &name, const std::u32string &ident, const std::u32string &event)
{
    // The separator keeps field boundaries visible: without it "ab" + "c" and "a" + "bc" would
    // give the same text.
    const std::string sep = text::encode_utf8(std::u32string(1, text::kFieldSeparator));
    return text::encode_utf8(name) + sep + text::encode_utf8(ident) + sep + text::encode_utf8(event);
}
} // namespace

std::string search_haystack(const std::string &name, const std::string &ident, const std::string &event)
{
    return haystack_of(text::fold(decode(name)), text::fold(decode(ident)), text::fold(decode(event)));
}

std::string search_grams(const std::string &name, const std::string &ident, const std::string &event)
{
    return text::gram_tokens({text::fold(decode(name)), text::fold(decode(ident)), text::fold(decode(event))});
}

NewEntry prepare_entry(std::string name, std::string ident, std::string year, std::string event, std::string address,
                       std::int64_t now_ms)
{
    NewEntry n;
    const auto un = decode(name), ui = decode(ident), ue = decode(event);
    const std::string sep = text::encode_utf8(std::u32string(1, text::kFieldSeparator));
    // Trimming and upper-casing come before hashing, so " ab " and "AB" give the same key. The
    // year is not part of it: reports that differ only there are duplicates.
    n.duplicate_key = hex_sha256(text::encode_utf8(text::upper(text::trim(un))) + sep
                                 + text::encode_utf8(text::upper(text::trim(ui))) + sep
                                 + text::encode_utf8(text::upper(text::trim(ue))));
    const auto fn = text::fold(un), fi = text::fold(ui), fe = text::fold(ue);
    n.search_text = haystack_of(fn, fi, fe);
    n.grams = text::gram_tokens({fn, fi, fe});
    n.name = std::move(name);
    n.ident = std::move(ident);
    n.year = std::move(year);
    n.event = std::move(event);
    // rate_key reads the address, so it must run before the move below empties it.
    n.rate_key = text::rate_key(address);
    n.address = std::move(address);
    n.now_ms = now_ms;
    return n;
}

} // namespace parvellan
