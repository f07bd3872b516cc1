#pragma once
// Keyboard shortcuts of menu items: modifiers first, then exactly one main key ("Shift + Alt + K").
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace pellanova {

struct Accelerator {
  enum Modifier : std::uint8_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };
  std::uint8_t modifiers = 0;
  // The main key in a canonical spelling: "A".."Z", "0".."9", "F1".."F24", or a name such as
  // "Space", "Enter", "Up", "Plus", or a punctuation character such as ",".
  std::string key;
  std::string text;  // as the page wrote it

  bool operator==(const Accelerator& other) const { return modifiers == other.modifiers && key == other.key; }
};

// Parses an accelerator text; the error is the parser's description (without the "menu error: " prefix).
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace pellanova
