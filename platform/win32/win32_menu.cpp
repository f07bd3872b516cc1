// Native menus: a menu bar or pop-up built from the portable snapshot, with "&" access keys, check items,
// disabled items and the accelerators that the loop translates before the focused child sees a key.
#include <cstring>

#include "platform/win32/win32_internal.hpp"

namespace pellanova::platform::win32 {

namespace {

// The virtual key of a portable key name ("A".."Z", "0".."9", "F1".."F24", "Space", "Plus", ",", ...).
WORD virtual_key(const std::string& key) {
  // Letters and digits have virtual-key codes equal to their upper-case ASCII codes, so 's'
  // becomes 'S' (0x53) with no table. Punctuation goes through the layout-dependent VK_OEM codes.
  if (key.size() == 1) {
    const char c = key[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<WORD>(c);
    if (c >= 'a' && c <= 'z') return static_cast<WORD>(c - 'a' + 'A');
    switch (c) {
      case ',': return VK_OEM_COMMA;
      case '.': return VK_OEM_PERIOD;
      case '-': return VK_OEM_MINUS;
      case '=': case '+': return VK_OEM_PLUS;
      case ';': return VK_OEM_1;
      case '/': return VK_OEM_2;
      case '`': return VK_OEM_3;
      case '[': return VK_OEM_4;
      case '\\': return VK_OEM_5;
      case ']': return VK_OEM_6;
      case '\'': return VK_OEM_7;
      default: return 0;
    }
  }
  // The lone letter "F" never gets here, because the one-character branch above has returned it.
  // "F12" gives VK_F1 + 11; "F25" is out of range, falls through to the named keys and ends as 0.
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    const int number = std::atoi(key.c_str() + 1);
    if (number >= 1 && number <= 24) return static_cast<WORD>(VK_F1 + number - 1);
  }
  static const std::map<std::string, WORD> named{
      {"Space", VK_SPACE},    {"Tab", VK_TAB},       {"Enter", VK_RETURN},      {"Escape", VK_ESCAPE},
      {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"Insert", VK_INSERT},     {"Home", VK_HOME},
      {"End", VK_END},        {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT},     {"Up", VK_UP},
      {"Down", VK_DOWN},      {"Left", VK_LEFT},     {"Right", VK_RIGHT},       {"Plus", VK_OEM_PLUS},
      {"PrintScreen", VK_SNAPSHOT}};
  if (auto found = named.find(key); found != named.end()) return found->second;
  // Zero means that no key is known. append() then still shows the accelerator's text in the label
  // but registers no accelerator for it.
  return 0;
}

// The accelerator's text after a tab in the item's label ("Ctrl+Shift+S").
std::wstring accelerator_text(const MenuAccelerator& accelerator) {
  std::string text;
  // The modifiers are a bit set: 1 is Shift, 2 Ctrl, 4 Alt and 8 Win. The order of the tests fixes
  // the order of the text, so 3 with the key "S" reads "Ctrl+Shift+S".
  if (accelerator.modifiers & 2) text += "Ctrl+";
  if (accelerator.modifiers & 4) text += "Alt+";
  if (accelerator.modifiers & 1) text += "Shift+";
  if (accelerator.modifiers & 8) text += "Win+";
  return widen(text + accelerator.key);
}

// Adds one entry to `into` and recurses for submenus. Ids and accelerators of the whole tree
// collect in the one `native`, and next_id is passed by reference so that items at different
// depths get different ids.
void append(NativeMenu& native, HMENU into, const MenuSpec& spec, UINT& next_id) {
  using Kind = MenuSpec::Kind;
  const UINT state = (spec.enabled ? 0u : MF_GRAYED) | (spec.checked ? MF_CHECKED : 0u);
  switch (spec.kind) {
    case Kind::Separator:
      AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
      return;
    case Kind::Menu:
    case Kind::Submenu: {
      // Once attached with MF_POPUP the submenu belongs to `into` and is destroyed with it, which
      // is why its handle is not kept in `native`.
      HMENU sub = CreatePopupMenu();
      for (const auto& child : spec.children) append(native, sub, child, next_id);
      AppendMenuW(into, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(sub), widen(spec.text).c_str());
      return;
    }
    case Kind::Item:
    case Kind::Check: {
      // The counter belongs to the caller and is not wound back, so a later menu of the same
      // window continues after the ids of the earlier ones.
      const UINT id = next_id++;
      native.ids[id] = spec.id;
      std::wstring label = widen(spec.text);
      if (spec.accelerator) {
        label += L"\t" + accelerator_text(*spec.accelerator);
        if (const WORD key = virtual_key(spec.accelerator->key); key != 0) {
          // FVIRTKEY makes the key a virtual-key code instead of a character, which the Shift,
          // Ctrl and Alt flags require.
          BYTE flags = FVIRTKEY;
          if (spec.accelerator->modifiers & 1) flags |= FSHIFT;
          if (spec.accelerator->modifiers & 2) flags |= FCONTROL;
          if (spec.accelerator->modifiers & 4) flags |= FALT;
          native.accelerators.push_back(ACCEL{flags, key, static_cast<WORD>(id)});
        }
      }
      AppendMenuW(into, MF_STRING | state, id, label.c_str());
      return;
    }
  }
}

}  // namespace

NativeMenu::~NativeMenu() {
  // DestroyMenu is recursive, so freeing the root also frees the submenus that append() attached.
  if (menu != nullptr) DestroyMenu(menu);
}

std::unique_ptr<NativeMenu> build_menu(const MenuSpec& spec, bool popup, UINT& next_id) {
  auto native = std::make_unique<NativeMenu>();
  native->menu = popup ? CreatePopupMenu() : CreateMenu();
  // A root of kind Menu is only a container: its children become the top level. A root of another
  // kind becomes the single entry of the new menu.
  if (spec.kind == MenuSpec::Kind::Menu) {
    for (const auto& child : spec.children) append(*native, native->menu, child, next_id);
  } else {
    append(*native, native->menu, spec, next_id);
  }
  return native;
}

Result<void> Win32Window::set_menu(std::optional<MenuSpec> menu, MenuActivated activated) {
  std::unique_ptr<NativeMenu> native;
  if (menu) native = build_menu(*menu, false, next_menu_id_);
  // The new menu is attached before menu_ is replaced below, so the old handle is no longer in use
  // when its NativeMenu destroys it. If SetMenu fails, the old menu, accelerators and callback
  // stay as they were and the new menu is freed on return.
  if (!SetMenu(window_, native ? native->menu : nullptr)) return failure("cannot set the window menu");
  DrawMenuBar(window_);
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  accelerators_ = nullptr;
  if (native && !native->accelerators.empty()) {
    accelerators_ = CreateAcceleratorTableW(native->accelerators.data(), static_cast<int>(native->accelerators.size()));
  }
  menu_ = std::move(native);
  menu_activated_ = std::move(activated);
  return {};
}

Result<void> Win32Window::popup_menu(const MenuSpec& menu, std::optional<PhysicalPosition> at, MenuActivated activated) {
  auto native = build_menu(menu, true, next_menu_id_);
  POINT point{};
  if (at) {
    point = POINT{at->x, at->y};
    // A given position is relative to the client area, while TrackPopupMenu wants screen
    // coordinates; GetCursorPos already returns those.
    ClientToScreen(window_, &point);
  } else {
    GetCursorPos(&point);
  }
  // Without the foreground, a pop-up menu does not close when the user clicks outside it.
  SetForegroundWindow(window_);
  // TPM_RETURNCMD makes the call block until the menu closes and return the chosen id instead of
  // sending WM_COMMAND, so the local `native` lives long enough. Zero means the menu was
  // dismissed, and cannot be confused with an item because the window's ids start at 1000.
  const UINT picked = static_cast<UINT>(TrackPopupMenu(native->menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                       point.x, point.y, 0, window_, nullptr));
  if (picked != 0) {
    if (auto found = native->ids.find(picked); found != native->ids.end() && activated) activated(found->second);
  }
  return {};
}

}  // namespace pellanova::platform::win32
