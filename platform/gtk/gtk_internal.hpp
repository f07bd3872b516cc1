#pragma once
// Internals of the Linux backend, shared by its translation units only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gtk_owned.hpp"
#include "platform/guarded.hpp"
#include "platform/platform.hpp"
#include "support/overloaded.hpp"

namespace pellanova::platform::gtk {

class GtkEventLoop final : public EventLoop {
 public:
  int run() override;
  void exit(int code) override;
  void post(std::move_only_function<void()> task) override;
  void post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) override;

 private:
  int exit_code_ = 0;
  bool exit_requested_ = false;
  bool running_ = false;
};

// Reads the desktop's colour-scheme preference and tells listeners when it changes.
class SystemTheme {
 public:
  SystemTheme();
  ~SystemTheme();
  SystemTheme(const SystemTheme&) = delete;
  SystemTheme& operator=(const SystemTheme&) = delete;
  Theme current() const { return theme_; }
  // Called with the new theme whenever the desktop preference flips.
  void set_listener(std::function<void(Theme)> listener) { listener_ = std::move(listener); }

 private:
  Theme read() const;
  void reread();
  Ref<GSettings> interface_settings_;  // org.gnome.desktop.interface when installed
  Connections settings_signals_;
  Connections gtk_signals_;
  Theme theme_ = Theme::Light;
  std::function<void(Theme)> listener_;
};

class GtkShellWindow;

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;
  EventLoop& loop() override { return loop_; }
  bool webview_runtime_available() override { return true; }
  void show_missing_runtime_dialog() override;
  Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes, WindowEvents& events) override;
  Result<std::unique_ptr<WebView>> create_webview(Window& window, const WebViewOptions& options,
                                                  WebViewEvents& events) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<std::pair<double, double>> cursor_position() override;
  Theme system_theme() override { return theme_.current(); }
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) override;
  std::filesystem::path executable_path() override;
  std::filesystem::path temp_folder() override;
  std::string os_name() override { return "linux"; }
  std::string path_separator() override { return "/"; }
  std::string path_delimiter() override { return ":"; }
  std::string scheme_base(const std::string& scheme, bool https) override;
  std::string webview_layer_script() override;
  std::string bridge_natives_name() override { return natives_name_; }
  void show_about_dialog(Window* owner, const std::string& title, const std::string& text) override;

  // Windows register themselves so system theme changes reach them.
  void add_window(GtkShellWindow* window) { windows_.push_back(window); }
  void remove_window(GtkShellWindow* window) { std::erase(windows_, window); }

 private:
  // The context is the platform's (web views take references of their own).
  WebKitWebContext* context_for(const WebViewOptions& options, const std::string& extension_folder);

  GtkEventLoop loop_;
  SystemTheme theme_;
  std::vector<GtkShellWindow*> windows_;  // not held: each window adds and removes itself
  // One engine context per data folder (web views with the same folder share it); "" is the
  // engine's default folder, "\x01incognito" the ephemeral one.
  std::map<std::string, Ref<WebKitWebContext>> contexts_;
  std::string natives_name_;  // given to the web process extension as its initialization data
};

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(GtkPlatform& platform, const WindowAttributes& attributes, WindowEvents& events);
  ~GtkShellWindow() override;

  double scale_factor() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  bool is_fullscreen() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_maximizable() const override { return maximizable_; }
  bool is_minimizable() const override { return minimizable_; }
  bool is_closable() const override;
  bool is_visible() const override;
  bool is_enabled() const override;
  bool is_always_on_top() const override { return always_on_top_; }
  std::string title() const override;
  Theme theme() const override { return theme_; }
  std::optional<Monitor> current_monitor() const override;
  Result<void> set_maximized(bool maximized) override;
  Result<void> set_title(const std::string& title) override;
  Result<void> set_theme(Theme theme) override;
  void destroy() override;
  // The other changes that GTK offers (predefined menu items use minimise, hide and full screen).
  Result<void> apply(const WindowChange& change) override;
  Result<void> set_menu(std::optional<MenuSpec> menu, MenuActivated activated) override;
  Result<void> popup_menu(const MenuSpec& menu, std::optional<PhysicalPosition> at, MenuActivated activated) override;

  GtkWidget* widget() const { return window_; }
  GtkWidget* container() const { return box_; }
  WindowEvents& events() { return events_; }
  void system_theme_changed(Theme theme);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  void update_functions();
  void update_size_hints();
  bool on_wayland() const;
  // The client area and the title bar GTK draws above it, without the shadow, in the coordinates of the
  // window's own surface (logical pixels); none where the window manager draws the frame.
  std::optional<GdkRectangle> drawn_frame() const;

  GtkPlatform& platform_;
  WindowEvents& events_;
  GtkWidget* window_ = nullptr;  // null once the native window is gone
  Connections signals_;          // this object's handlers on window_
  GtkWidget* box_ = nullptr;
  Theme theme_ = Theme::Light;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool always_on_top_ = false;
  bool focused_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  PhysicalSize last_size_;
  PhysicalPosition last_position_;
  int last_scale_ = 1;
  Ref<GdkPixbuf> icon_;
  std::optional<LogicalSize> min_size_, max_size_;  // the size limits last set (logical pixels)
  GtkWidget* menu_bar_ = nullptr;            // above the web view while a menu is set
  Ref<GtkAccelGroup> menu_accelerators_;
  GtkWidget* popup_ = nullptr;              // the last pop-up menu, kept until the next one
  std::shared_ptr<MenuActivated> menu_activated_, popup_activated_;
};

// The web process extension (platform/gtk/web_extension): its module's file name, and where it is for a
// program at `executable` (none when it is missing: then no web view can be made).
inline constexpr const char* kWebExtensionFile = "libpellanova_web_extension.so";
std::optional<std::filesystem::path> web_extension_folder(const std::filesystem::path& executable);

// Applies the preferred colour scheme that web content sees (GTK's dark-variant preference).
void apply_dark_preference(Theme theme);

Monitor monitor_from_gdk(GdkMonitor* monitor);

// Whether the display is a Wayland compositor's (else an X server's). A Wayland client cannot place its
// window, learn where it is on the screen, move the cursor or keep the window above others.
bool is_wayland(GdkDisplay* display);

// The answer to reading what a Wayland compositor keeps from its clients.
inline std::unexpected<std::string> not_on_wayland(const std::string& what) {
  return failure(what + " is not supported on this platform");
}

}  // namespace pellanova::platform::gtk
