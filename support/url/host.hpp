#pragma once
// The host parser and serializer of URLs. Internal to support/url.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/url/url.hpp"

namespace pellanova::url::detail {

// Parses a non-empty host text and appends its serialization to `out`. Special schemes get domains
// (through IDNA), IPv4 and IPv6 addresses; other schemes get opaque hosts and IPv6 addresses.
// Returns the kind, or nullopt when the text is not a valid host (out may then hold a partial text).
std::optional<HostKind> parse_host(std::string_view input, bool special, std::string& out);

}  // namespace pellanova::url::detail
