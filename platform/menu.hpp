#pragma once
// Native menus across the seam: the portable code hands a backend a snapshot of a menu tree and is told
// which item the user picked (by its menu id). The backend rebuilds its native menu from each new snapshot.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellanova::platform {

struct MenuAccelerator {
  std::uint8_t modifiers = 0;  // bits: 1 Shift, 2 Control, 4 Alt, 8 Super
  std::string key;             // "A".."Z", "0".."9", "F1".."F24", "Space", "Enter", "Up", "Plus", ",", ...
};

struct MenuSpec {
  enum class Kind { Menu, Submenu, Item, Check, Separator } kind = Kind::Item;
  std::string id;
  std::string text;  // "&" marks the access key; "&&" is a literal ampersand
  bool enabled = true;
  bool checked = false;
  std::optional<MenuAccelerator> accelerator;
  std::optional<std::string> icon_name;  // a system icon name
  std::vector<std::uint8_t> icon_rgba;   // or an RGBA image
  std::uint32_t icon_width = 0;
  std::uint32_t icon_height = 0;
  std::string predefined;  // the predefined kind ("Copy", "Quit", ...), empty for the page's own items
  std::vector<MenuSpec> children;
};

// Called on the main thread with the menu id of the picked item.
using MenuActivated = std::function<void(const std::string& id)>;

}  // namespace pellanova::platform
