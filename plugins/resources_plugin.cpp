#include "plugins/image_plugin.hpp"
#include "runtime/shell.hpp"

namespace pellanova {

// resources|close: the calling web view's table first, then its window's.
Plugin make_resources_plugin() {
  Plugin plugin{.name = "resources"};
  plugin.commands["close"] = [](Invocation& inv) {
    auto rid = inv.args().required<std::uint32_t>("rid");
    if (!rid) return inv.reject(rid.error());
    if (inv.webview) {
      if (inv.webview->resources.close(*rid)) return inv.resolve(nullptr);
      auto window = inv.shell.window(inv.webview->window_label);
      if (window && window->resources.close(*rid)) return inv.resolve(nullptr);
    }
    inv.reject(invalid_resource_text(*rid));
  };
  return plugin;
}

}  // namespace pellanova
