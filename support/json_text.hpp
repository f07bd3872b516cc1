#pragma once
// JSON text as the shell writes it for pages: compact, and with invalid UTF-8 in strings replaced by
// U+FFFD instead of thrown on.
#include <cstdint>
#include <span>
#include <string>

#include "support/json.hpp"

namespace pellanova::support {

std::string json_text(const Json& value);

// The JSON array of byte values ("[1,2,3]"), written straight from the bytes: a large image's pixels
// are millions of them, too many to go through a JSON value each.
std::string byte_array_json(std::span<const std::uint8_t> bytes);

}  // namespace pellanova::support
