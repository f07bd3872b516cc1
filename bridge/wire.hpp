#pragma once
// Small readers of the wire formats shared by the transport and channels: header value bytes, unsigned
// 32-bit decimal numbers, percent-decoding of a request path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellanova::wire {

// True when every byte is a tab or in 0x20..0x7E (a header value that reads as a string).
bool is_visible_ascii(std::string_view value);

// An unsigned 32-bit decimal number: an optional leading "+", then one or more digits, at most 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Percent-decodes `text`; byte sequences that are not valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Replaces every maximal invalid UTF-8 subpart with U+FFFD (the WHATWG decoder's rule).
std::string utf8_lossy(std::string_view bytes);

// A valid HTTP header name (one or more token characters) and value (no control byte other than tab).
bool is_header_name(std::string_view name);
bool is_header_value(std::string_view value);

}  // namespace pellanova::wire
