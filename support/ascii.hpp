#pragma once
// ASCII case rules for protocol texts (header names, media types, keyword values): only A-Z and a-z
// are folded, whatever the locale.
#include <algorithm>
#include <string>
#include <string_view>

namespace pellanova::support {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

inline std::string to_ascii_lower(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

}  // namespace pellanova::support
