#pragma once
// The platform seam. The portable code owns every rule of the system; a backend only does what the
// operating system must do. Everything here is called on the main thread unless said otherwise.
// No exception crosses this seam: fallible operations return Result.
// The seam's parts: platform/types.hpp (shared values), platform/loop.hpp (the event loop),
// platform/window.hpp (windows and their changes), platform/webview.hpp (web views and their changes),
// platform/menu.hpp (native menus). This header gathers them with the platform itself.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/loop.hpp"
#include "platform/menu.hpp"
#include "platform/types.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"
#include "support/result.hpp"

namespace pellanova::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual EventLoop& loop() = 0;
  // Whether the web engine runtime is present on this machine.
  virtual bool webview_runtime_available() = 0;
  // Shown when the runtime is missing; returns when the user closes it.
  virtual void show_missing_runtime_dialog() = 0;
  // An information dialog owned by `owner` (may be null), closed with OK or Escape; does not block other
  // windows. Returns at once.
  virtual void show_about_dialog(Window* /*owner*/, const std::string& /*title*/, const std::string& /*text*/) {}
  virtual Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes, WindowEvents& events) = 0;
  virtual Result<std::unique_ptr<WebView>> create_webview(Window& window, const WebViewOptions& options,
                                                          WebViewEvents& events) = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // The cursor on the desktop in physical pixels; fails where the system does not tell a program.
  virtual Result<std::pair<double, double>> cursor_position() = 0;
  virtual Theme system_theme() = 0;
  virtual std::optional<std::filesystem::path> known_folder(KnownFolder folder) = 0;
  virtual std::filesystem::path executable_path() = 0;
  virtual std::filesystem::path temp_folder() = 0;
  // Values the page sees that differ by platform.
  virtual std::string os_name() = 0;          // "windows", "linux"
  virtual std::string path_separator() = 0;   // "\\" or "/"
  virtual std::string path_delimiter() = 0;   // ";" or ":"
  virtual std::string scheme_base(const std::string& scheme, bool https) = 0;
  // The web view layer script that defines the frozen window.ipc of every document.
  virtual std::string webview_layer_script() = 0;
  // Where the backend hands a document's bridge scripts natives of their own (a property of the window
  // that the first of them takes and deletes before any page script runs), drawn for the run; empty
  // where it hands none.
  virtual std::string bridge_natives_name() { return {}; }
  // Whether a web view shows a background colour of any alpha. Where it does not, it takes only opaque and
  // fully transparent ones (alpha 255 or 0): the portable code refuses the others before they reach it.
  virtual bool webview_takes_translucent_background() { return true; }
};

}  // namespace pellanova::platform
