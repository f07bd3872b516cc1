/*
 * Scans the text once, counting open brackets outside strings, and builds the error at the first
 * one past the limit.
 */
#include "support/json_depth.hpp"

#include <algorithm>

namespace pellanova::support {

std::optional<std::string> json_depth_error(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) {
        const auto before = text.substr(0, i + 1);
        const auto line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
        const auto line_start = before.rfind('\n');
        const auto column = line_start == std::string_view::npos ? i + 1 : i - line_start;
        return "recursion limit exceeded at line " + std::to_string(line) + " column " + std::to_string(column);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace pellanova::support
