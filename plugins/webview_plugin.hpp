#pragma once
// The `webview` plugin: the web views by label, their position and size.
#include "runtime/plugin.hpp"

namespace pellanova {

Plugin make_webview_plugin();

}  // namespace pellanova
