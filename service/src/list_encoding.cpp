/*
 * Flattens entries into one string for the app: key and value follow each other directly, a
 * separator stands between fields and an end mark closes each entry.
 */
#include "service/src/list_encoding.h"

#include "service/src/text.h"
#include "wire/protocol.h"

namespace parvellan {

std::string encode_list(const std::vector<Entry> &entries)
{
    using wire::Key;
    std::string out;
    std::size_t size = 0;
    // 256 per entry allows for the keys, separators and short values; a low estimate only costs a
    // reallocation.
    for (const auto &e : entries)
        size += e.name.size() + e.ident.size() + e.year.size() + e.event.size() + 256;
    out.reserve(size);
    auto field = [&](Key k, std::string_view value) {
        // TyrantNo opens the entry, so no separator precedes it; it must stay first below.
        if (k != Key::TyrantNo)
            out += wire::kFieldSeparator;
        out += wire::key(k);
        out += value;
    };
    for (const auto &e : entries) {
        field(Key::TyrantNo, std::to_string(e.id));
        field(Key::TyrantName, e.name);
        field(Key::TyrantID, e.ident);
        field(Key::TyrantYear, e.year);
        field(Key::TyrantEvent, e.event);
        field(Key::EstablishedDate, text::iso8601_utc(e.created_ms));
        field(Key::EstablishedIP, text::mask_address(e.address));
        field(Key::Status, std::to_string(static_cast<int>(e.status)));
        out += wire::kEntryEnd;
    }
    return out;
}

} // namespace parvellan
