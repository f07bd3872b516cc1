/*
 * Builds the list of core plugins and proves that their command bodies agree with the access
 * command table. The check goes both ways, from bodies to rows and then from rows to bodies, so a
 * command added on one side alone stops start-up with its name. The channel plugin is made
 * separately and is not in the checked list.
 */
#include "app/plugins.hpp"

#include <algorithm>
#include <string>

#include "acl/command_table.hpp"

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

Result<void> check_command_table(std::span<const Plugin> plugins) {
  // Gives a pointer into the caller's span, or null when no plugin has the name.
  const auto plugin_named = [&](std::string_view name) -> const Plugin* {
    auto found = std::ranges::find(plugins, name, &Plugin::name);
    return found == plugins.end() ? nullptr : &*found;
  };
  for (const Plugin& plugin : plugins) {
    for (const auto& [name, command] : plugin.commands) {
      const acl::CommandRow* row = acl::find_command(plugin.name, name);
      if (row == nullptr) return failure("plugin:" + plugin.name + "|" + name + " has a body but no row in the command table");
      // A non-empty unanswered text marks a row that must have no body.
      if (!row->unanswered.empty()) return failure("plugin:" + plugin.name + "|" + name + " has a body but its row says none answers it");
    }
  }
  for (const acl::CommandRow& row : acl::command_table()) {
    if (!row.unanswered.empty()) continue;
    const Plugin* plugin = plugin_named(row.plugin());
    // An absent plugin counts as a missing body, so passing only part of the core list fails at
    // the first answered row of a plugin left out.
    if (plugin == nullptr || !plugin->commands.contains(row.command)) {
      return failure("plugin:" + std::string(row.plugin()) + "|" + std::string(row.command) + " has a row in the command table but no body");
    }
  }
  return {};
}

}  // namespace pellanova::app
