#pragma once
// The platform seam. The portable code owns every rule of the system; a backend only does what the
// operating system must do. Everything here is called on the main thread unless said otherwise.
// No exception crosses this seam: fallible operations return Result.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/menu.hpp"
#include "support/result.hpp"

namespace pellanova::platform {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Rgba&) const = default;
};

enum class Theme { Light, Dark };

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// Decoded RGBA image, rows from the top, 4 bytes per pixel, not premultiplied.
struct ImageView {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Native window attributes, already translated from a window entry by the portable code.
struct WindowAttributes {
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;  // set only when the entry gives both x and y
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  Theme theme = Theme::Light;  // resolved by the portable code (fixed, or the system's)
  std::optional<Rgba> background_color;
  std::string window_class_name = "Window Class";
  std::optional<std::string> parent_label;
  // Keep the window inside its monitor's work area, leaving this margin (physical pixels).
  std::optional<PhysicalSize> prevent_overflow_margin;
  std::optional<ImageView> icon;  // borrowed; lives as long as the application context
};

// One file drag-and-drop step over a window's web view. Position in physical pixels.
struct DragDrop {
  enum class Kind { Enter, Over, Drop, Leave } kind = Kind::Enter;
  std::vector<std::string> paths;  // Enter and Drop only
  double x = 0;
  double y = 0;
};

// Where a window reports what happens to it. Given by the portable code when it creates a window.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void resized(PhysicalSize inner) = 0;
  virtual void moved(PhysicalPosition outer) = 0;
  // The user asked to close the window. The portable code decides and calls Window::destroy if it closes.
  virtual void close_requested() = 0;
  // The native window is gone; the Window object must not be used after this returns.
  virtual void destroyed() = 0;
  virtual void focus_changed(bool focused) = 0;
  virtual void scale_changed(double scale_factor, PhysicalSize inner) = 0;
  virtual void theme_changed(Theme theme) = 0;
  virtual void drag_drop(const DragDrop& event) = 0;
};

// A change of a window beyond the few every backend makes (maximise, title, theme): what the window
// commands that this program's permission set refuses ask for. Decoded by the portable code.
struct WindowChange {
  enum class Kind {
    Center, Hide, Show, Minimize, Unminimize, Focus, StartDragging, RequestUserAttention,
    AlwaysOnBottom, AlwaysOnTop, BackgroundColor, BadgeCount, Closable, ContentProtected, CursorGrab, CursorIcon,
    CursorPosition, CursorVisible, Decorations, Effects, Enabled, Focusable, Fullscreen, Icon, IgnoreCursorEvents,
    MaxSize, Maximizable, MinSize, Minimizable, OverlayIcon, Position, ProgressBar, Resizable, Shadow,
    SimpleFullscreen, Size, SizeConstraints, SkipTaskbar, TitleBarStyle, VisibleOnAllWorkspaces, StartResizeDragging,
  };
  Kind kind = Kind::Center;
  bool flag = false;                       // the switches (Resizable, Fullscreen, CursorVisible, ...)
  std::optional<std::string> text;         // cursor icon, title bar style, resize direction, attention kind,
                                           // progress status, effect names (comma-separated)
  std::optional<double> x, y;              // Position, CursorPosition; Size, MinSize, MaxSize as width and height
  bool physical = false;                   // x and y in physical pixels (else logical)
  std::optional<LogicalSize> min_size, max_size;  // SizeConstraints
  std::optional<Rgba> color;               // BackgroundColor
  std::optional<std::int64_t> number;      // BadgeCount, ProgressBar percentage
  std::optional<ImageView> image;          // Icon, OverlayIcon: borrowed for the call only
};

// A change of a web view (the web view commands the permission set refuses).
struct WebViewChange {
  enum class Kind { Print, Close, Hide, Show, Focus, ClearBrowsingData, AutoResize, BackgroundColor, Position, Size, Zoom };
  Kind kind = Kind::Print;
  bool flag = false;               // AutoResize
  std::optional<double> x, y;      // Position; Size as width and height; Zoom in x
  bool physical = false;
  std::optional<Rgba> color;
};

class Window {
 public:
  virtual ~Window() = default;
  // State queries.
  virtual double scale_factor() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  // Changes. Backends answer a clear error text for what their platform cannot do.
  virtual Result<void> set_maximized(bool maximized) = 0;
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_theme(Theme theme) = 0;
  // Destroys the native window; WindowEvents::destroyed follows.
  virtual void destroy() = 0;
  // The other changes. A backend answers a clear error text for what its platform cannot do.
  virtual Result<void> apply(const WindowChange& /*change*/) {
    return std::unexpected<std::string>("this change of a window is not supported on this platform");
  }
  // Native menus: the window's menu bar (none removes it), and a pop-up menu at a position in the
  // window's client area (physical pixels) or, without one, at the cursor.
  virtual Result<void> set_menu(std::optional<MenuSpec> /*menu*/, MenuActivated /*activated*/) {
    return failure("native menus are not available on this platform");
  }
  virtual Result<void> popup_menu(const MenuSpec& /*menu*/, std::optional<PhysicalPosition> /*at*/,
                                  MenuActivated /*activated*/) {
    return failure("native menus are not available on this platform");
  }
};

// A request to one of the custom schemes the shell answers ("ipc", "shell").
struct SchemeRequest {
  std::string method;
  std::string url;   // the whole URL as the engine gives it
  std::string path;  // the URL's path, still percent-encoded, with its leading "/"
  std::vector<std::pair<std::string, std::string>> headers;  // as received, Origin included
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
  std::vector<std::uint8_t> body;
};

// Completes a scheme request once. May be called later and from any thread: the backend hands the
// response back to the main loop.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

struct WebViewOptions {
  std::string label;
  std::string url;  // first page
  std::optional<std::filesystem::path> data_folder;  // none: the engine's own default location
  bool incognito = false;
  std::optional<std::string> user_agent;
  bool javascript_enabled = true;
  bool general_autofill = true;
  bool zoom_hotkeys = false;
  bool transparent = false;
  std::optional<Rgba> background_color;
  std::string browser_arguments;  // engine command-line arguments, where the engine has them
  std::optional<std::string> proxy_url;
  bool browser_extensions = false;
  bool fluent_overlay_scrollbars = false;
  bool visible = true;
  bool focus = true;
  bool drag_drop = true;
  Theme theme = Theme::Light;
  std::vector<std::string> document_start_scripts;  // run in every frame, in this order
  std::vector<std::string> custom_schemes;           // "ipc", "shell"
};

// Where a web view reports what happens in it.
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  virtual void scheme_request(SchemeRequest request, SchemeResponder respond) = 0;
  // Text posted through window.ipc.postMessage, with the URL of the posting document.
  virtual void message(std::string text, std::string document_url) = 0;
  // A new document started loading (navigation committed) at this URL.
  virtual void page_load_started(const std::string& url) = 0;
  virtual void page_load_finished(const std::string& url) = 0;
  // The page called window.close(): the backend removes the web view, the window stays.
  virtual void close_requested_by_page() = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;
  // Hands a script to the engine; fails when the web view is gone.
  virtual Result<void> evaluate_script(const std::string& script) = 0;
  virtual Result<void> navigate(const std::string& url) = 0;
  virtual void set_theme(Theme theme) = 0;
  // Runs one of the engine's editing commands on the focused element: "Copy", "Cut", "Paste", "SelectAll",
  // "Undo", "Redo".
  virtual void execute_editing_command(std::string_view /*command*/) {}
  virtual PhysicalPosition position() const = 0;  // inside its window
  virtual PhysicalSize size() const = 0;
  virtual std::string url() const = 0;
  // The other changes. A backend answers a clear error text for what its platform cannot do.
  virtual Result<void> apply(const WebViewChange& /*change*/) {
    return std::unexpected<std::string>("this change of a web view is not supported on this platform");
  }
};

// Known folders the portable path rules map to.
enum class KnownFolder {
  Music, LocalData, RoamingData, Documents, Downloads, Pictures, Public, Videos, Desktop, Home, Templates,
  Cache, Config, Fonts, Runtime,
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs until exit() is called; returns the exit code.
  virtual int run() = 0;
  virtual void exit(int code) = 0;
  // Runs `task` on the main thread. Callable from any thread.
  virtual void post(std::move_only_function<void()> task) = 0;
  // Runs `task` on the main thread after `delay`.
  virtual void post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) = 0;
};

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
  virtual std::pair<double, double> cursor_position() = 0;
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
};

}  // namespace pellanova::platform
