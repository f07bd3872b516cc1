#pragma once
// Internals of the Windows backend, shared by its translation units only.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guarded.hpp"
#include "platform/platform.hpp"

namespace pellanova::platform::win32 {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// A function of a system DLL looked up at run time (absent on older systems or under Wine).
template <class Function>
Function system_function(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (module == nullptr) module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Dots per inch of a window (GetDpiForWindow), else of a monitor (GetDpiForMonitor), else of the screen's
// device context, else 96.
UINT dpi_for_window(HWND window);
UINT dpi_for_monitor(HMONITOR monitor);

// The system's theme for applications: dark when AppsUseLightTheme is 0 (or, unreadable, when the
// system's apps-use-dark-mode query says so) and high contrast is off.
Theme read_system_theme();
// Dark or light title bar (DWM attribute 19 or 20 by build; the window property before 17763).
void apply_frame_theme(HWND window, Theme theme, bool repaint);

Monitor describe_monitor(HMONITOR monitor);

// Registers a window class of this program (arrow cursor, redrawn on resize); true when it exists.
bool register_class(const std::wstring& name, WNDPROC procedure, HBRUSH background);

// A native icon from RGBA pixels (CreateIcon); null when it cannot be made.
HICON make_icon(const ImageView& image);

// Native menus: built from the portable snapshot; ids of items map back to the snapshot's ids.
struct NativeMenu {
  HMENU menu = nullptr;
  std::map<UINT, std::string> ids;
  std::vector<ACCEL> accelerators;
  ~NativeMenu();
};
std::unique_ptr<NativeMenu> build_menu(const MenuSpec& spec, bool popup, UINT& next_id);

class Win32Window;

// Sent by a window to its web views' containers (SHELL_WEBVIEW) when it moves.
inline constexpr UINT kParentMoved = WM_APP + 20;

class Win32Loop final : public EventLoop {
 public:
  static Result<std::unique_ptr<Win32Loop>> create();
  ~Win32Loop() override;
  int run() override;
  void exit(int code) override;
  void post(std::move_only_function<void()> task) override;
  void post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) override;

  // Windows register here so the loop can route accelerators and theme changes.
  void add_window(Win32Window* window);
  void remove_window(Win32Window* window);
  const std::vector<Win32Window*>& windows() const { return windows_; }
  void set_theme_listener(std::function<void()> listener) { theme_listener_ = std::move(listener); }
  void system_settings_changed();

 private:
  Win32Loop() = default;
  static LRESULT CALLBACK message_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_posted();
  void start_timer_thread();
  void schedule_timer();

  HWND message_window_ = nullptr;
  DWORD timer_thread_ = 0;
  bool running_ = false;
  bool exit_requested_ = false;
  int exit_code_ = 0;
  CRITICAL_SECTION lock_{};
  std::vector<std::move_only_function<void()>> posted_;
  std::multimap<ULONGLONG, std::move_only_function<void()>> timers_;  // main thread only
  std::vector<Win32Window*> windows_;
  std::function<void()> theme_listener_;
};

class Win32Window final : public Window {
 public:
  static Result<std::unique_ptr<Win32Window>> create(Win32Loop& loop, const WindowAttributes& attributes,
                                                     WindowEvents& events);
  ~Win32Window() override;

  double scale_factor() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_maximizable() const override;
  bool is_minimizable() const override;
  bool is_closable() const override;
  bool is_visible() const override;
  bool is_enabled() const override;
  bool is_always_on_top() const override;
  std::string title() const override;
  Theme theme() const override { return theme_; }
  std::optional<Monitor> current_monitor() const override;
  Result<void> set_maximized(bool maximized) override;
  Result<void> set_title(const std::string& title) override;
  Result<void> set_theme(Theme theme) override;
  void destroy() override;
  Result<void> set_menu(std::optional<MenuSpec> menu, MenuActivated activated) override;
  Result<void> popup_menu(const MenuSpec& menu, std::optional<PhysicalPosition> at, MenuActivated activated) override;
  Result<void> apply(const WindowChange& change) override;

  HWND handle() const { return window_; }
  WindowEvents& events() { return events_; }
  // A key message of the loop: the window's menu accelerators first.
  bool translate_accelerator(MSG& message);
  // A key pressed where the loop does not see it (the web engine's window, in another process): whether
  // it is one of the window's menu accelerators (with the modifiers held now), whose item then runs from
  // the loop as a click runs it.
  bool run_accelerator(UINT virtual_key);
  void system_theme_changed(Theme theme);

 private:
  Win32Window(Win32Loop& loop, WindowEvents& events) : loop_(loop), events_(events) {}
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  Result<void> set_style_bit(LONG_PTR bit, bool on, bool extended = false);
  Result<void> set_client_size(LONG width, LONG height);
  void set_fullscreen(bool on);
  void center();
  void set_content_protected(bool on);
  void set_closable(bool on);
  void notify_webviews_moved();

  Win32Loop& loop_;
  WindowEvents& events_;
  HWND window_ = nullptr;
  Theme theme_ = Theme::Light;
  bool fullscreen_ = false;
  bool closable_ = true;
  bool destroyed_ = false;
  bool always_on_bottom_ = false;
  bool cursor_hidden_ = false;
  HCURSOR cursor_ = LoadCursorW(nullptr, IDC_ARROW);
  HBRUSH background_ = nullptr;  // none: the class's
  WINDOWPLACEMENT before_fullscreen_{};
  LONG_PTR style_before_fullscreen_ = 0;
  std::optional<SIZE> min_client_, max_client_;  // physical pixels
  HICON icon_small_ = nullptr;
  std::unique_ptr<NativeMenu> menu_;
  MenuActivated menu_activated_;
  HACCEL accelerators_ = nullptr;
  UINT next_menu_id_ = 1000;
};

}  // namespace pellanova::platform::win32
