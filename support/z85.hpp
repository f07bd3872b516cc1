#pragma once
// Z85 (ZeroMQ RFC 32): every 4 bytes become 5 printable characters.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pellanova::support {

inline constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// `bytes.size()` must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// True when every character of `text` is in the Z85 alphabet.
bool is_z85_text(std::string_view text);

}  // namespace pellanova::support
