/*
 * Turns binary data into Z85 text four bytes at a time, and checks text against the same alphabet.
 */
#include "support/z85.hpp"

#include <cassert>

namespace pellanova::support {

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  assert(bytes.size() % 4 == 0);
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
                          static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
    char group[5];
    // Remainders come out least significant first, so the group fills from the back: value 86
    // gives digits 0, 0, 0, 1, 1.
    for (int i = 4; i >= 0; --i) {
      group[i] = z85_alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

bool is_z85_text(std::string_view text) {
  return text.find_first_not_of(z85_alphabet) == std::string_view::npos;
}

}  // namespace pellanova::support
