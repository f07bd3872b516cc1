/*
 * Turns a JSON value or a run of raw bytes into compact JSON text; the byte path formats digits
 * straight into one oversized buffer and trims it at the end.
 */
#include "support/json_text.hpp"

namespace pellanova::support {

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string byte_array_json(std::span<const std::uint8_t> bytes) {
  // At most three digits and a comma per byte, written in place.
  std::string text(bytes.size() * 4 + 2, '\0');
  char* out = text.data();
  *out++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) *out++ = ',';
    unsigned value = bytes[i];
    if (value >= 100) {
      *out++ = static_cast<char>('0' + value / 100);
      // 205 leaves 5 here, and the tens digit is still written as 0, which keeps the text "205"
      // and not "25".
      value %= 100;
      *out++ = static_cast<char>('0' + value / 10);
    } else if (value >= 10) {
      *out++ = static_cast<char>('0' + value / 10);
    }
    *out++ = static_cast<char>('0' + value % 10);
  }
  *out++ = ']';
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

}  // namespace pellanova::support
