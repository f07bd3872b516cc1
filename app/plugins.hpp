#pragma once
// The built-in plugins in their registration order.
#include <span>
#include <vector>

#include "runtime/plugin.hpp"
#include "support/result.hpp"

namespace pellanova::app {

// path, event, window, webview, app, resources, image, menu.
std::vector<Plugin> core_plugins();
// __SHELL_CHANNEL__, registered after the managed state.
Plugin channel_plugin();

// The bodies against the command table: every body has a row, every answered row of a plugin a body,
// and no unanswered row one; an error names the first command that breaks it.
Result<void> check_command_table(std::span<const Plugin> plugins);

}  // namespace pellanova::app
