#include "app/plugins.hpp"

#include "plugins/app_plugin.hpp"
#include "plugins/channel_plugin.hpp"
#include "plugins/event_plugin.hpp"
#include "plugins/image_plugin.hpp"
#include "plugins/menu_plugin.hpp"
#include "plugins/path_plugin.hpp"
#include "plugins/webview_plugin.hpp"
#include "plugins/window_plugin.hpp"

namespace pellanova::app {

// The core plugins in their fixed registration order.
std::vector<Plugin> core_plugins() {
  std::vector<Plugin> plugins;
  plugins.push_back(make_path_plugin());
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_window_plugin());
  plugins.push_back(make_webview_plugin());
  plugins.push_back(make_app_plugin());
  plugins.push_back(make_resources_plugin());
  plugins.push_back(make_image_plugin());
  plugins.push_back(make_menu_plugin());
  return plugins;
}

Plugin channel_plugin() {
  return make_channel_plugin();
}

}  // namespace pellanova::app
