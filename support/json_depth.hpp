#pragma once
// A page's JSON text may not nest arrays and objects without end: the reader's value is copied, compared
// and written out by recursion, so a text of a hundred thousand "[" would overflow the stack. Readers of
// outside input check the depth first, with the usual limit of JSON readers for such input.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellanova::support {

inline constexpr std::size_t kJsonDepthLimit = 128;

// The reader's message when `text` nests deeper than `limit` ("recursion limit exceeded at line {} column {}"),
// or nothing. Brackets inside strings do not count; the text need not be valid JSON.
std::optional<std::string> json_depth_error(std::string_view text, std::size_t limit = kJsonDepthLimit);

}  // namespace pellanova::support
