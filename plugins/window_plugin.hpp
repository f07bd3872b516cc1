#pragma once
// The `window` plugin: reading (and, where a grant allows, changing) native windows, selected by label.
#include <memory>

#include "platform/platform.hpp"
#include "runtime/plugin.hpp"

namespace pellanova {

struct WindowRecord;

// {"name", "size", "position", "workArea", "scaleFactor"} in that order.
Json monitor_json(const platform::Monitor& monitor);
Json size_json(platform::PhysicalSize size);
Json position_json(platform::PhysicalPosition position);

// Window selection: `label` missing, null or empty selects the window hosting the calling web view;
// otherwise the window with exactly that label, or "window not found".
Result<std::shared_ptr<WindowRecord>> select_window(const Invocation& inv);

Plugin make_window_plugin();

}  // namespace pellanova
