#include "plugins/channel_plugin.hpp"

#include "bridge/channel.hpp"
#include "runtime/shell.hpp"

namespace pellanova {

Plugin make_channel_plugin() {
  Plugin plugin{.name = std::string(kChannelPluginName)};
  // Allowed to local pages by the access check itself, outside the catalogues.
  plugin.add({"fetch", [](Invocation& invocation) -> Result<Reply> {
    return fetch_parked(invocation.shell.channels(), invocation.headers, caller_of(invocation));
  }});
  return plugin;
}

}  // namespace pellanova
