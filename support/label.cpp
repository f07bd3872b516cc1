/*
 * Checks labels by decoding UTF-8 one code point at a time and asking ICU's character data about
 * each, stopping at the first that does not pass.
 */
#include "support/label.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace pellanova::support {

bool is_label_character(char32_t c) {
  if (c == U'-' || c == U'/' || c == U':' || c == U'_') return true;
  const auto code = static_cast<UChar32>(c);
  if (u_isUAlphabetic(code)) return true;
  const auto category = u_charType(code);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_valid_label(std::string_view text) {
  if (text.empty()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    // U8_NEXT moves `at` past what it decodes and sets `c` negative for ill-formed UTF-8, so bad
    // bytes are rejected below.
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !is_label_character(static_cast<char32_t>(c))) return false;
  }
  return true;
}

}  // namespace pellanova::support
