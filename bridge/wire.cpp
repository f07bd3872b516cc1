/*
 * Checks and decodes text taken from HTTP headers and request paths, with no state kept between
 * calls. The checks scan byte by byte and report failure through false or an empty optional, while
 * the decoders always yield a string and put U+FFFD where bytes are malformed. Percent-decoding
 * first rebuilds the raw bytes, then passes them to the UTF-8 repair only if one lies outside
 * ASCII.
 */
#include "bridge/wire.hpp"

#include <algorithm>

namespace pellanova::wire {

bool is_visible_ascii(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    // The unsigned subtraction wraps, so one comparison covers both ends: 0x1F becomes 0xFF and
    // fails, as does 0x7F, which becomes 0x5F against a limit of 0x5E.
    if (static_cast<unsigned char>(byte - 0x20) > 0x7E - 0x20 && byte != '\t') return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit accumulator from overflowing, however long the
    // input is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when the maximal subpart there is invalid;
// `bad` receives the length of that invalid subpart (at least 1).
std::size_t valid_sequence(std::string_view bytes, std::size_t i, std::size_t& bad) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = at(i);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  // Only the second byte has a narrowed range: it shuts out overlong forms (E0, F0), surrogates
  // (ED) and values above U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) need = 1;
  else if (lead == 0xE0) { need = 2; low = 0xA0; }
  else if (lead == 0xED) { need = 2; high = 0x9F; }
  else if (lead >= 0xE1 && lead <= 0xEF) need = 2;
  else if (lead == 0xF0) { need = 3; low = 0x90; }
  else if (lead == 0xF4) { need = 3; high = 0x8F; }
  else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
  else return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return 0;
    unsigned char c = at(i + k);
    unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return 0;
    // Counts the bytes accepted so far. For E2 82 41 it ends at 2, so the caller writes one U+FFFD
    // and reads 41 again as "A".
    bad = k + 1;
  }
  return need + 1;
}
}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 1;
    std::size_t length = valid_sequence(bytes, i, bad);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string raw;
  bool ascii = true;
  raw.resize_and_overwrite(text.size(), [&](char* out, std::size_t) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // An incomplete or non-hex escape stays as literal text. Decoded output is not rescanned, so
      // "%2541" gives "%41".
      if (c == '%' && i + 2 < text.size()) {
        int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high >= 0 && low >= 0) {
          c = static_cast<char>(high * 16 + low);
          i += 2;
        }
      }
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      out[length++] = c;
    }
    // Decoding never lengthens the text, so the buffer of text.size() suffices; this cuts it to
    // the bytes written.
    return length;
  });
  if (!ascii) return utf8_lossy(raw);
  return raw;
}

bool is_header_name(std::string_view name) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) {
  // Unlike is_visible_ascii, this accepts bytes from 0x80 up.
  return std::ranges::all_of(value, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

}  // namespace pellanova::wire
