#pragma once
// The `menu` plugin: native menus a page builds (menu bars, the application menu, pop-ups), changes later,
// and hears picks of over channels.
#include "plugins/plugin.hpp"

namespace pellanova {

class Shell;
struct WindowRecord;

Plugin make_menu_plugin();

// Shows on `window` the menus the shell holds: its window menu, else the application menu, else none.
void show_menus(Shell& shell, WindowRecord& window);

}  // namespace pellanova
