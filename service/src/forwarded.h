// Which address a request comes from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvellan {

// The TCP peer, unless it is a trusted proxy: then the address that proxy
// appended to X-Forwarded-For, which is the last value of the last such
// line. Everything before it came from the client and proves nothing. A
// trusted proxy that sent no usable address stands for itself.
std::string client_address(const std::string &peer, const std::vector<std::string_view> &forwarded_for_lines,
                           const std::vector<std::string> &trusted_proxies);

bool is_trusted(const std::string &peer, const std::vector<std::string> &trusted_proxies);

} // namespace parvellan
