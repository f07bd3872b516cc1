#pragma once
// The `menu` plugin: native menus a page builds (menu bars, the application menu, pop-ups), changes later,
// and hears picks of over channels.
#include <memory>

#include "runtime/plugin.hpp"

namespace pellanova {

class Shell;
struct WindowEntry;
struct WindowRecord;

Plugin make_menu_plugin();

// Shows on `window` the menus the shell holds: its window menu, else the application menu, else none.
void show_menus(Shell& shell, WindowRecord& window);

// Creates a window as `create_window` does (window/window.hpp) and, when the page shows an application
// menu or left a window menu for its label, shows it there: how `window|create` and the start-up make
// their windows.
Result<std::shared_ptr<WindowRecord>> open_window(Shell& shell, const WindowEntry& entry);

}  // namespace pellanova
