#pragma once
// The built-in plugins in their registration order.
#include <vector>

#include "plugins/plugin.hpp"

namespace pellanova::app {

// path, event, window, webview, app, resources, image, menu.
std::vector<Plugin> core_plugins();
// __SHELL_CHANNEL__, registered after the managed state.
Plugin channel_plugin();

}  // namespace pellanova::app
