/*
 * Lets a page give up a native object by its id, which drops the table's reference to it.
 */
#include "plugins/image_plugin.hpp"
#include "runtime/shell.hpp"

namespace pellanova {

// resources|close: the calling web view's table first, then its window's.
Plugin make_resources_plugin() {
  Plugin plugin{.name = "resources"};
  plugin.add({"close", [](Invocation& inv) -> Result<Reply> {
    auto rid = inv.args().required<std::uint32_t>("rid");
    if (!rid) return std::unexpected(rid.error());
    if (inv.webview) {
      if (inv.webview->resources.close(*rid)) return Json(nullptr);
      auto window = inv.shell.window(inv.webview->window_label);
      // The window is looked up by label and may be gone; the id is then reported as invalid, like
      // an unknown one.
      if (window && window->resources.close(*rid)) return Json(nullptr);
    }
    return failure(invalid_resource_text(*rid));
  }});
  return plugin;
}

}  // namespace pellanova
