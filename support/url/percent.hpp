#pragma once
// Percent-encode sets of URLs and the byte-wise encoder and decoder. Internal to support/url.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellanova::url::detail {

// One bit per percent-encode set; each set includes the bytes of the smaller sets listed before it
// where the standard says so.
enum EncodeSet : std::uint8_t {
  kC0Control = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    const bool c0 = c < 0x20 || c > 0x7E;
    if (c0) bits = kC0Control | kFragment | kQuery | kSpecialQuery | kPath | kUserinfo;
    auto in = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    if (in(" \"<>`")) bits |= kFragment;
    if (in(" \"#<>")) bits |= kQuery | kSpecialQuery | kPath | kUserinfo;
    if (in("'")) bits |= kSpecialQuery;
    if (in("?^`{}")) bits |= kPath | kUserinfo;
    if (in("/:;=@[\\]|")) bits |= kUserinfo;
    t[static_cast<std::size_t>(c)] = bits;
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_set(unsigned char c, EncodeSet set) { return (kEncodeTable[c] & set) != 0; }

// Appends `text` to `out`, every byte of the set as %XX (upper-case hex). Input is valid UTF-8, so
// encoding bytes one by one is the same as encoding the UTF-8 of each code point.
inline void percent_encode(std::string_view text, EncodeSet set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t run = 0;  // start of the pending run of bytes that need no encoding
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!in_set(c, set)) continue;
    out.append(text.data() + run, i - run);
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(escaped, 3);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes bytes: "%XX" with two hex digits becomes that byte, any other '%' stays.
inline std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace pellanova::url::detail
