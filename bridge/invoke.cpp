/*
 * Finds a header by name in stored order, so the first of several duplicates wins, and folds only
 * A to Z, whatever the locale.
 */
#include "bridge/invoke.hpp"

#include <algorithm>

namespace pellanova {

namespace {
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}
}  // namespace

// The returned view points into the stored entry and must not outlive it.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : entries) {
    if (equal_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace pellanova
