#pragma once
// A fast reader for the common shape of call bodies: objects, arrays, integers, plain strings and the
// literals, as page scripts write them with JSON.stringify. Large arrays of byte values (image pixels)
// read about a hundred times faster than through the general reader. Anything outside that shape
// (fractions, exponents, escapes, non-ASCII text, duplicate keys, deep nesting) and every malformed
// text is declined: the caller then uses the general reader, which gives the exact value or the exact
// error message. Accepted texts give exactly the value the general reader would.
#include <optional>
#include <string_view>

#include "support/json.hpp"

namespace pellanova::support {

std::optional<Json> read_json_fast(std::string_view text);

}  // namespace pellanova::support
