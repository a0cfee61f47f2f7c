#include "service/src/list_endpoint.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "service/src/access_code.h"
#include "service/src/form.h"
#include "service/src/list_encoding.h"
#include "service/src/text.h"
#include "wire/protocol.h"

namespace parvellan {

// What the field rules let a stored value hold bounds what a search can
// find in one: a match lies within one field (stored trimmed and checked
// as the report rules say) and a code point is one UTF-16 unit at least,
// which folding keeps. Such a search is answered without the store.
bool could_match(const std::u32string &folded)
{
    constexpr std::size_t longest = std::max({wire::kNameLength.max, wire::kIdentLength.max, wire::kEventLength.max});
    if (folded.size() > longest)
        return false;
    // No stored value holds a refused control character (the indexes use one
    // to keep fields apart), and folding makes none.
    for (char32_t c : folded)
        if (text::is_refused_control(c))
            return false;
    return true;
}

ListEndpoint::ListEndpoint(ListSettings settings, AccessCheck &access, Store &store, SearchGate &gate, PageCache &cache,
                           RequestLog &log)
    : settings_(settings), access_(access), store_(store), gate_(gate), cache_(cache), log_(log)
{}

Handled ListEndpoint::handle(Request request)
{
    Form form;
    if (!parse_form(request.body, form.fields))
        return {answer(400, "malformed form body\n", "bad-request"), {}};
    if (!access_.carried_by(form))
        return access_.refuse(request.client, answer(403, "wrong access code\n", "forbidden"));
    const std::string *search = form.get(wire::kSearchText);
    const std::string *page = form.get(wire::kCurrentPage);
    std::int64_t n = 0;
    bool ok = page && !page->empty() && page->size() <= 9;
    if (ok)
        for (char c : *page)
            ok = ok && c >= '0' && c <= '9';
    if (ok)
        n = std::stoll(*page);
    if (!ok || n < 1)
        return {answer(400, "CurrentPage must be a whole number from 1\n", "bad-request"), {}};
    auto decoded = text::decode_search(search ? *search : std::string());
    if (!decoded)
        return {answer(400, "SearchText is not UTF-8 or holds a NUL\n", "bad-request"), {}};
    // Before folding, which keeps what this looks at and costs far more.
    if (!could_match(*decoded))
        return {answer(200, std::string(wire::kNoRows), "no-rows"), {}};
    Query q;
    q.folded = text::fold(*decoded);
    q.page = n;
    q.page_size = settings_.page_size;
    q.bound = settings_.list_timeout;

    std::string key = std::to_string(n) + ':' + text::encode_utf8(q.folded);
    std::optional<std::uint64_t> version;
    if (cache_.enabled()) {
        try {
            version = store_.version();
        } catch (const StoreError &) {}
    }
    if (version)
        if (auto hit = cache_.find(*version, key))
            return {answer(200, std::move(hit->body), hit->outcome), {}};

    // The query blocks on the store: it runs on the gate's threads. Its time
    // counts from now, waiting for a slot included.
    const auto arrived = std::chrono::steady_clock::now();
    return {std::nullopt,
            [this, q = std::move(q), key = std::move(key), version, arrived,
             client = text::rate_key(request.client)](Done done) mutable {
                gate_.run(client,
                          [this, q = std::move(q), key = std::move(key), version, arrived,
                           done = std::move(done)](bool admitted) mutable {
                              if (!admitted)
                                  return done(answer(200, std::string(wire::kTimeout), "busy"));
                              q.bound -= std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - arrived);
                              if (q.bound <= std::chrono::milliseconds(0))
                                  return done(answer(200, std::string(wire::kTimeout), "timeout"));
                              Answer a;
                              try {
                                  a = run_query(q, key, version);
                              } catch (const std::exception &e) {
                                  log_.notice(std::string("request failed: ") + e.what());
                                  a = answer(500, "internal error\n", "internal-error");
                              }
                              done(std::move(a));
                          });
            }};
}

Answer ListEndpoint::run_query(const Query &q, const std::string &key, std::optional<std::uint64_t> version)
{
    ListResult r;
    try {
        r = store_.list(q);
    } catch (const StoreError &e) {
        log_.notice(std::string("store error: ") + e.what());
        return answer(503, "store unavailable\n", "store-error");
    }
    if (r.timed_out)
        return answer(200, std::string(wire::kTimeout), "timeout");
    PageCache::Page p = r.entries.empty() ? PageCache::Page{std::string(wire::kNoRows), "no-rows"}
                                          : PageCache::Page{encode_list(r.entries), "rows"};
    if (version)
        cache_.remember(*version, key, p);
    return answer(200, std::move(p.body), p.outcome);
}

} // namespace parvellan
