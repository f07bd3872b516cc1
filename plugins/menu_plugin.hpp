#pragma once
// The `menu` plugin: native menus a page builds (menu bars, the application menu, pop-ups), changes later,
// and hears picks of over channels.
#include "plugins/plugin.hpp"

namespace pellanova {

Plugin make_menu_plugin();

}  // namespace pellanova
