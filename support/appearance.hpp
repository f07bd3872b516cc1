#pragma once
// A colour and a theme, as the configuration, the commands and the platform all take them.
#include <cstdint>

namespace pellanova {

// 8-bit red, green, blue and alpha, not premultiplied.
struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Color&) const = default;
};

enum class Theme { Light, Dark };

}  // namespace pellanova
