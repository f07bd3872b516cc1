/*
 * Answers page commands that list, measure and change web views. Commands aimed at one web view
 * first resolve it through a shared selection step, and a failure there ends the command before
 * its other arguments are read. The commands that change a web view share one handler driven by a
 * table, which decodes the arguments into a change and applies it to the native view. Creating a
 * window with a web view is handed to the window plugin's code.
 */
#include "plugins/webview_plugin.hpp"

#include "plugins/change_values.hpp"
#include "plugins/window_plugin.hpp"
#include "runtime/shell.hpp"

namespace pellanova {
namespace {

using platform::WebViewChange;

// Webview selection: `label` missing, null or empty selects the calling web view.
Result<std::shared_ptr<WebViewRecord>> select_webview(const Invocation& inv) {
  // A `label` that cannot be read is an error; it does not fall back to the calling web view.
  auto label = inv.args().optional<std::string>("label");
  if (!label) return std::unexpected(label.error());
  std::shared_ptr<WebViewRecord> webview = (*label && !(*label)->empty()) ? inv.shell.webview(**label) : inv.webview;
  // A record can exist without a native view; refusing it here lets the handlers use `native`
  // without a check of their own.
  if (!webview || !webview->native) return failure("webview not found");
  return webview;
}

struct ApplyCommand {
  const char* name;
  WebViewChange kind;  // the kind of change the command makes; its fields come from `value`
};

namespace vc = platform::webview_change;

// Each value here only selects the kind of change. A new row registers a command without further
// code, provided decode_webview_change handles its kind.
const ApplyCommand kApplyCommands[] = {
    {"print", vc::Print{}},
    {"webview_close", vc::Close{}},
    {"webview_hide", vc::Hide{}},
    {"webview_show", vc::Show{}},
    {"set_webview_focus", vc::Focus{}},
    {"clear_all_browsing_data", vc::ClearBrowsingData{}},
    {"set_webview_auto_resize", vc::AutoResize{}},
    {"set_webview_background_color", vc::BackgroundColor{}},
    {"set_webview_position", vc::Position{}},
    {"set_webview_size", vc::Size{}},
    {"set_webview_zoom", vc::Zoom{}},
};

}  // namespace

Plugin make_webview_plugin() {
  Plugin plugin{.name = "webview"};
  plugin.add({"get_all_webviews", [](Invocation& inv) -> Result<Reply> {
    Json list = Json::array();
    for (const auto& webview : inv.shell.webviews()) {
      list.push_back(Json{{"window_label", webview->window_label}, {"label", webview->label}});
    }
    return list;
  }});
  plugin.add({"webview_position", [](Invocation& inv) -> Result<Reply> {
    auto webview = select_webview(inv);
    if (!webview) return std::unexpected(webview.error());
    return position_json((*webview)->native->position());
  }});
  plugin.add({"webview_size", [](Invocation& inv) -> Result<Reply> {
    auto webview = select_webview(inv);
    if (!webview) return std::unexpected(webview.error());
    return size_json((*webview)->native->size());
  }});

  // Refused by this program's permission set; they work wherever a grant allows.
  for (const ApplyCommand& command : kApplyCommands) {
    // The row is captured by value, so the stored handler does not depend on the loop's reference.
    plugin.add({command.name, [command](Invocation& inv) -> Result<Reply> {
      auto webview = select_webview(inv);
      if (!webview) return std::unexpected(webview.error());
      auto change = decode_webview_change(inv, command.kind);
      if (!change) return std::unexpected(change.error());
      auto done = (*webview)->native->apply(*change);
      if (!done) return std::unexpected(done.error());
      return Json(nullptr);
    }});
  }
  plugin.add({"reparent", [](Invocation& inv) -> Result<Reply> {
    auto webview = select_webview(inv);
    if (!webview) return std::unexpected(webview.error());
    auto target = inv.args().required<std::string>("window");
    if (!target) return std::unexpected(target.error());
    // Checked before the general refusal, so an unknown label gets its own error; a valid target
    // still fails, and nothing is moved.
    if (!inv.shell.window(*target)) return failure("window not found");
    return failure("moving a web view to another window is not supported on this platform");
  }});
  plugin.add({"create_webview_window", [](Invocation& inv) -> Result<Reply> {
    return create_window_from_options(inv.shell, inv.args());
  }});
  return plugin;
}

}  // namespace pellanova
