#pragma once
// A fast reader for the common shape of call bodies: objects, arrays, integers, plain strings and the
// literals, as page scripts write them with JSON.stringify. Large arrays of byte values (image pixels)
// read about a hundred times faster than through the general reader. Anything outside that shape
// (fractions, exponents, escapes, non-ASCII text, duplicate keys, deep nesting) and every malformed
// text is declined: the caller then uses the general reader, which gives the exact value or the exact
// error message. Accepted texts give exactly the value the general reader would.
#include <optional>
#include <span>
#include <string_view>

#include "support/json.hpp"

namespace pellanova::support {

// `byte_members` names members ("rgba" of the top-level object, "payload/rgba" of the object held by its
// member "payload") whose value, when it is a non-empty array of integers 0 to 255 written plainly
// (digits only, no sign, fraction or exponent), is kept as a binary value holding those bytes instead of
// an array of numbers: a pixel array then costs one byte per value, not a JSON value each. Any other
// value of such a member reads as usual.
std::optional<Json> read_json_fast(std::string_view text, std::span<const std::string_view> byte_members = {});

}  // namespace pellanova::support
