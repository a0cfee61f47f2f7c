/*
 * Picks the address a request is attributed to: the peer itself, or the last forwarded entry when
 * the peer is in the trusted list.
 */
#include "service/src/forwarded.h"

#include <algorithm>

#include "service/src/text.h"

namespace parvellan {

bool is_trusted(const std::string &peer, const std::vector<std::string> &trusted_proxies)
{
    // Compares text exactly, so the peer must be spelled as the list spells it.
    return std::find(trusted_proxies.begin(), trusted_proxies.end(), peer) != trusted_proxies.end();
}

std::string client_address(const std::string &peer, const std::vector<std::string_view> &forwarded_for_lines,
                           const std::vector<std::string> &trusted_proxies)
{
    if (forwarded_for_lines.empty() || !is_trusted(peer, trusted_proxies))
        return peer;
    const std::string_view line = forwarded_for_lines.back();
    const auto comma = line.rfind(',');
    // "a, b" leaves " b" here; the space is trimmed before the address is parsed.
    const std::string_view last = comma == std::string_view::npos ? line : line.substr(comma + 1);
    if (!text::is_valid_utf8(last))
        return peer;
    if (auto a = text::canonical_address(text::trim_utf8(last)))
        return *a;
    return peer;
}

} // namespace parvellan
