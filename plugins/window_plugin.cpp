/*
 * Builds a plugin as a table of named commands over native windows. A read or change handler first
 * resolves its target through select_window, then calls the platform window and turns the outcome
 * into JSON. Two wrappers carry that shared path: reads returns the value a Reader produces,
 * changes runs a Change and answers null. A fixed table supplies the commands that need only a
 * decoded value and one apply call. Monitor and cursor queries ask the platform instead, and most
 * of them still require a window to be selectable first.
 */
#include "plugins/window_plugin.hpp"

#include <functional>

#include "plugins/change_values.hpp"
#include "plugins/image_plugin.hpp"
#include "runtime/shell.hpp"
#include "window/close.hpp"

namespace pellanova {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Window;
using platform::WindowChange;

Json size_json(PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json position_json(PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json monitor_json(const Monitor& monitor) {
  Json json = Json::object();
  // A monitor without a name is reported as JSON null, so the key is present in every answer.
  json["name"] = monitor.name ? Json(*monitor.name) : Json(nullptr);
  json["size"] = size_json(monitor.size);
  json["position"] = position_json(monitor.position);
  json["workArea"] = Json{{"position", position_json(monitor.work_area_position)},
                          {"size", size_json(monitor.work_area_size)}};
  json["scaleFactor"] = monitor.scale_factor;
  return json;
}

Result<std::shared_ptr<WindowRecord>> select_window(const Invocation& inv) {
  // An absent or null label gives an empty optional here, while a label of the wrong type is an
  // argument error and never falls back to the calling web view.
  auto label = inv.args().optional<std::string>("label");
  if (!label) return std::unexpected(label.error());
  std::shared_ptr<WindowRecord> window;
  // A given label is final: if it matches no window the command fails, even when the caller has a
  // window of its own.
  if (*label && !(*label)->empty()) {
    window = inv.shell.window(**label);
  } else if (inv.webview) {
    window = inv.shell.window(inv.webview->window_label);
  }
  // A record without a native window counts as not found. The handlers below rely on this when
  // they dereference native without checking it again.
  if (!window || !window->native) return failure("window not found");
  return window;
}

namespace {

// Absence of a monitor is an ordinary answer, null, and not a failure.
Json optional_monitor(const std::optional<Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

bool contains(const Monitor& monitor, double x, double y) {
  const double left = monitor.position.x, top = monitor.position.y;
  // The left and top edges belong to the monitor, the right and bottom ones do not, so neighbours
  // never both claim a shared edge. With one monitor at x 0 and width 1920 and the next starting
  // at 1920, x = 1919.5 falls in the first and x = 1920 in the second.
  return x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height;
}

// A command that reads the selected window.
using Reader = std::function<Result<Json>(const Window&)>;

// Takes a pointer to a member function, so one adapter serves every boolean query; the pointer is
// bound to a window only when the command runs.
Reader flag(bool (Window::*query)() const) {
  return [query](const Window& window) -> Result<Json> { return (window.*query)(); };
}

Reader position(Result<PhysicalPosition> (Window::*query)() const) {
  return [query](const Window& window) -> Result<Json> {
    auto value = (window.*query)();
    // Position queries can fail, unlike the size queries below, so their error is passed on as the
    // command's failure.
    if (!value) return std::unexpected(value.error());
    return position_json(*value);
  };
}

Reader size(PhysicalSize (Window::*query)() const) {
  return [query](const Window& window) -> Result<Json> { return size_json((window.*query)()); };
}

CommandBody reads(Reader reader) {
  return [reader = std::move(reader)](Invocation& inv) -> Result<Reply> {
    // The shared pointer stays in this scope until the reader returns, which keeps the window
    // record alive while its native window is read.
    auto window = select_window(inv);
    if (!window) return std::unexpected(window.error());
    return reader(*(*window)->native);
  };
}

// A command that changes the selected window and answers `null`.
using Change = std::function<Result<void>(Invocation&, WindowRecord&)>;

CommandBody changes(Change change) {
  return [change = std::move(change)](Invocation& inv) -> Result<Reply> {
    auto window = select_window(inv);
    if (!window) return std::unexpected(window.error());
    // The change runs only after a window was found, and its error becomes the command's failure;
    // null is answered only on success.
    auto done = change(inv, **window);
    if (!done) return std::unexpected(done.error());
    return Json(nullptr);
  };
}

// The changes that go through Window::apply, with how their `value` argument is read.
struct ApplyCommand {
  const char* name;
  WindowChange kind;  // the kind of change the command makes; its fields come from `value`
};

namespace wc = platform::window_change;

// Each row pairs a command name with a default-constructed change that serves only to say which
// alternative to decode. A new row is registered by the loop in make_window_plugin with no further
// code, provided decode_window_change handles its kind.
const ApplyCommand kApplyCommands[] = {
    {"center", wc::Center{}},
    {"hide", wc::Hide{}},
    {"show", wc::Show{}},
    {"minimize", wc::Minimize{}},
    {"unminimize", wc::Unminimize{}},
    {"set_focus", wc::Focus{}},
    {"start_dragging", wc::StartDragging{}},
    {"request_user_attention", wc::RequestUserAttention{}},
    {"set_always_on_bottom", wc::AlwaysOnBottom{}},
    {"set_always_on_top", wc::AlwaysOnTop{}},
    {"set_background_color", wc::BackgroundColor{}},
    {"set_badge_count", wc::BadgeCount{}},
    {"set_closable", wc::Closable{}},
    {"set_content_protected", wc::ContentProtected{}},
    {"set_cursor_grab", wc::CursorGrab{}},
    {"set_cursor_icon", wc::CursorIcon{}},
    {"set_cursor_position", wc::CursorPosition{}},
    {"set_cursor_visible", wc::CursorVisible{}},
    {"set_decorations", wc::Decorations{}},
    {"set_effects", wc::Effects{}},
    {"set_enabled", wc::Enabled{}},
    {"set_focusable", wc::Focusable{}},
    {"set_fullscreen", wc::Fullscreen{}},
    {"set_icon", wc::Icon{}},
    {"set_ignore_cursor_events", wc::IgnoreCursorEvents{}},
    {"set_max_size", wc::MaxSize{}},
    {"set_maximizable", wc::Maximizable{}},
    {"set_min_size", wc::MinSize{}},
    {"set_minimizable", wc::Minimizable{}},
    {"set_overlay_icon", wc::OverlayIcon{}},
    {"set_position", wc::Position{}},
    {"set_progress_bar", wc::ProgressBar{}},
    {"set_resizable", wc::Resizable{}},
    {"set_shadow", wc::Shadow{}},
    {"set_simple_fullscreen", wc::SimpleFullscreen{}},
    {"set_size", wc::Size{}},
    {"set_size_constraints", wc::SizeConstraints{}},
    {"set_skip_taskbar", wc::SkipTaskbar{}},
    {"set_title_bar_style", wc::TitleBarStyle{}},
    {"set_visible_on_all_workspaces", wc::VisibleOnAllWorkspaces{}},
    {"start_resize_dragging", wc::StartResizeDragging{}},
};

Result<void> toggle_maximized(Window& window) {
  // Reads the present state and requests its opposite: a maximized window gets
  // set_maximized(false), any other gets true.
  return window.set_maximized(!window.is_maximized());
}

}  // namespace

Plugin make_window_plugin() {
  Plugin plugin{.name = "window"};
  plugin.add({"scale_factor", reads([](const Window& w) -> Result<Json> { return w.scale_factor(); })});
  plugin.add({"inner_position", reads(position(&Window::inner_position))});
  plugin.add({"outer_position", reads(position(&Window::outer_position))});
  plugin.add({"inner_size", reads(size(&Window::inner_size))});
  plugin.add({"outer_size", reads(size(&Window::outer_size))});
  plugin.add({"is_fullscreen", reads(flag(&Window::is_fullscreen))});
  plugin.add({"is_minimized", reads(flag(&Window::is_minimized))});
  plugin.add({"is_maximized", reads(flag(&Window::is_maximized))});
  plugin.add({"is_focused", reads(flag(&Window::is_focused))});
  plugin.add({"is_decorated", reads(flag(&Window::is_decorated))});
  plugin.add({"is_resizable", reads(flag(&Window::is_resizable))});
  plugin.add({"is_maximizable", reads(flag(&Window::is_maximizable))});
  plugin.add({"is_minimizable", reads(flag(&Window::is_minimizable))});
  plugin.add({"is_closable", reads(flag(&Window::is_closable))});
  plugin.add({"is_visible", reads(flag(&Window::is_visible))});
  plugin.add({"is_enabled", reads(flag(&Window::is_enabled))});
  plugin.add({"is_always_on_top", reads(flag(&Window::is_always_on_top))});
  plugin.add({"title", reads([](const Window& w) -> Result<Json> { return w.title(); })});
  plugin.add({"theme", reads([](const Window& w) -> Result<Json> {
    // Only two texts can be answered: every value other than Dark is reported as "light".
    return w.theme() == Theme::Dark ? "dark" : "light";
  })});
  plugin.add({"current_monitor", reads([](const Window& w) -> Result<Json> {
    return optional_monitor(w.current_monitor());
  })});

  plugin.add({"primary_monitor", [](Invocation& inv) -> Result<Reply> {
    // The window is looked up only as a precondition and then dropped: a bad label fails the
    // command although the answer does not depend on which window was selected.
    if (auto window = select_window(inv); !window) return std::unexpected(window.error());
    return optional_monitor(inv.shell.platform().primary_monitor());
  }});
  plugin.add({"available_monitors", [](Invocation& inv) -> Result<Reply> {
    if (auto window = select_window(inv); !window) return std::unexpected(window.error());
    // Starts as an explicit array so that no monitors gives [] and not null.
    Json list = Json::array();
    for (const Monitor& monitor : inv.shell.platform().monitors()) list.push_back(monitor_json(monitor));
    return list;
  }});
  plugin.add({"monitor_from_point", [](Invocation& inv) -> Result<Reply> {
    const Arguments args = inv.args();
    // The window is checked before the coordinates, so a call with both a bad label and a missing
    // x reports the window error.
    auto window = select_window(inv);
    if (!window) return std::unexpected(window.error());
    auto x = args.required<double>("x");
    if (!x) return std::unexpected(x.error());
    auto y = args.required<double>("y");
    if (!y) return std::unexpected(y.error());
    // The first monitor in platform order that contains the point wins, which decides the answer
    // for mirrored or overlapping monitors. A point outside them all gives null.
    for (const Monitor& monitor : inv.shell.platform().monitors()) {
      if (contains(monitor, *x, *y)) return monitor_json(monitor);
    }
    return Json(nullptr);
  }});
  plugin.add({"cursor_position", [](Invocation& inv) -> Result<Reply> {
    if (auto window = select_window(inv); !window) return std::unexpected(window.error());
    const auto cursor = inv.shell.platform().cursor_position();
    if (!cursor) return std::unexpected(cursor.error());
    // The platform gives the cursor as a pair of x and y, so it is written out here and does not
    // pass through position_json.
    return Json{{"x", cursor->first}, {"y", cursor->second}};
  }});
  // Selects no window and reads no arguments, so it also answers a caller whose own window cannot
  // be resolved.
  plugin.add({"get_all_windows", [](Invocation& inv) -> Result<Reply> {
    Json labels = Json::array();
    for (const auto& window : inv.shell.windows()) labels.push_back(window->label);
    return labels;
  }});
  plugin.add({"internal_toggle_maximize", changes([](Invocation&, WindowRecord& record) -> Result<void> {
    // A window that cannot be resized is left alone and the page still gets null, not an error.
    // The toggle_maximize command has no such check.
    if (!record.native->is_resizable()) return {};
    return toggle_maximized(*record.native);
  })});

  // The changes below are refused by this program's permission set; they work wherever a grant allows.
  plugin.add({"close", changes([](Invocation& inv, WindowRecord& record) -> Result<void> {
    // Closing goes through the shell by label, as a request, whereas destroy below acts directly
    // on the native window.
    ask_window_to_close(inv.shell, record.label);
    return {};
  })});
  plugin.add({"destroy", changes([](Invocation&, WindowRecord& record) -> Result<void> {
    record.native->destroy();
    return {};
  })});
  plugin.add({"maximize", changes([](Invocation&, WindowRecord& r) { return r.native->set_maximized(true); })});
  plugin.add({"unmaximize", changes([](Invocation&, WindowRecord& r) { return r.native->set_maximized(false); })});
  plugin.add({"toggle_maximize", changes([](Invocation&, WindowRecord& r) { return toggle_maximized(*r.native); })});
  plugin.add({"set_title", changes([](Invocation& inv, WindowRecord& record) -> Result<void> {
    auto title = inv.args().required<std::string>("value");
    if (!title) return std::unexpected(title.error());
    return record.native->set_title(*title);
  })});
  plugin.add({"set_theme", changes([](Invocation& inv, WindowRecord& record) -> Result<void> {
    auto theme = decode_theme(inv.args(), "value");
    if (!theme) return std::unexpected(theme.error());
    // A missing or null value means following the system: the system theme is looked up at this
    // moment and set as a concrete theme. On a dark system, null therefore sets Dark.
    return record.native->set_theme(theme->value_or(inv.shell.platform().system_theme()));
  })});
  for (const ApplyCommand& command : kApplyCommands) {
    // The row is captured by value, so each handler owns its kind and uses it as the pattern for
    // decoding on every call.
    plugin.add({command.name, changes([command](Invocation& inv, WindowRecord& record) -> Result<void> {
      std::shared_ptr<const Image> image;  // keeps a borrowed icon alive for the call
      auto change = decode_window_change(inv, command.kind, image);
      if (!change) return std::unexpected(change.error());
      return record.native->apply(*change);
    })});
  }
  // Works on the shell and not on an existing window, so it skips select_window and hands back the
  // creation's own reply or error.
  plugin.add({"create", [](Invocation& inv) -> Result<Reply> {
    return create_window_from_options(inv.shell, inv.args());
  }});
  return plugin;
}

}  // namespace pellanova
