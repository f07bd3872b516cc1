#include "app/plugins.hpp"

#include "bridge/channel.hpp"
#include "bridge/events.hpp"

namespace pellanova::app {
namespace {

// A plugin whose commands have not landed yet: its name holds its place in the order.
Plugin placeholder(const char* name) { return Plugin{name, {}, {}}; }

}  // namespace

std::vector<Plugin> core_plugins() {
  std::vector<Plugin> plugins;
  plugins.push_back(placeholder("path"));  // TODO(plugins): make_path_plugin()
  plugins.push_back(make_event_plugin());
  plugins.push_back(placeholder("window"));     // TODO(plugins): make_window_plugin()
  plugins.push_back(placeholder("webview"));    // TODO(plugins): make_webview_plugin()
  plugins.push_back(placeholder("app"));        // TODO(plugins): make_app_plugin()
  plugins.push_back(placeholder("resources"));  // TODO(plugins): make_resources_plugin()
  plugins.push_back(placeholder("image"));      // TODO(plugins): make_image_plugin()
  plugins.push_back(placeholder("menu"));       // TODO(menu): make_menu_plugin()
  return plugins;
}

Plugin channel_plugin() {
  return make_channel_plugin();
}

}  // namespace pellanova::app
