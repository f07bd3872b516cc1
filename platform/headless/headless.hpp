#pragma once
// The headless platform: an in-memory implementation of the platform seam for unit tests.
// Everything is deterministic: monitors, DPI, window placement and known folders are fixed values a test
// can change; timers run on a clock that only moves when the loop waits for them or a test advances it;
// user actions (close button, resize, move, focus, theme or scale change, drag and drop) and page actions
// (scheme requests, posted messages, page loads, window.close()) happen only when a test triggers them.
//
// Typical use:
//   HeadlessPlatform platform;
//   platform.set_primary_dpi(120);                 // scale 1.25: 800x600 logical is 1000x750 physical
//   ... create windows through the portable code ...
//   auto* view = platform.webview("main");
//   auto response = view->scheme_request(make_scheme_request("POST", "ipc://localhost/cmd", {}, body));
//   platform.run_until_idle();
//   view->evaluated_scripts();
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace pellanova::platform::headless {

class HeadlessPlatform;

class HeadlessLoop final : public EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  int run() override;
  void exit(int code) override;
  void post(std::move_only_function<void()> task) override;
  void post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) override;

  // Test pumps (main thread). Runs every ready task and every timer whose time has come, including tasks
  // those post, without waiting; returns the number of tasks run.
  std::size_t run_until_idle();
  // Moves the loop's clock forward and runs what became due.
  void advance(std::chrono::milliseconds by);
  // Pumps, waiting for tasks posted from other threads, until `done` holds or `timeout` (real time)
  // passes. Pending timers fire when nothing else is left to do. Returns whether `done` held.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The code of the last exit() (none before the first).
  std::optional<int> exit_code() const;
  bool exit_requested() const;
  std::size_t pending_timers() const;
  Clock::duration elapsed() const;
  // Drops every pending task and timer without running it.
  void discard_pending();

 private:
  struct Timer {
    Clock::duration due;
    std::uint64_t order;
    std::move_only_function<void()> task;
  };
  // Takes one ready task (a posted task, else a due timer); empty when none.
  std::move_only_function<void()> take_ready(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> tasks_;
  std::vector<Timer> timers_;
  std::uint64_t timer_order_ = 0;
  Clock::duration now_{};  // the loop's own clock: starts at zero, moves only forward
  bool exit_pending_ = false;
  std::optional<int> exit_code_;
};

class HeadlessWebView;

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform& platform, const WindowAttributes& attributes, WindowEvents& events);
  ~HeadlessWindow() override;

  double scale_factor() const override { return scale_; }
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  PhysicalSize inner_size() const override { return inner_; }
  PhysicalSize outer_size() const override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_minimized() const override { return minimized_; }
  bool is_maximized() const override { return maximized_; }
  bool is_focused() const override { return focused_; }
  bool is_decorated() const override { return attributes_.decorations; }
  bool is_resizable() const override { return attributes_.resizable; }
  bool is_maximizable() const override { return attributes_.maximizable; }
  bool is_minimizable() const override { return attributes_.minimizable; }
  bool is_closable() const override { return attributes_.closable; }
  bool is_visible() const override { return visible_; }
  bool is_enabled() const override { return true; }
  bool is_always_on_top() const override { return attributes_.always_on_top; }
  std::string title() const override { return title_; }
  Theme theme() const override { return theme_; }
  std::optional<Monitor> current_monitor() const override;
  Result<void> set_maximized(bool maximized) override;
  Result<void> set_title(const std::string& title) override;
  Result<void> set_theme(Theme theme) override;
  void destroy() override;
  Result<void> set_menu(std::optional<MenuSpec> menu, MenuActivated activated) override;
  Result<void> popup_menu(const MenuSpec& menu, std::optional<PhysicalPosition> at, MenuActivated activated) override;
  // Takes every change: records it as it came, decoded, and applies what this window holds as state
  // (size, position, the flags, visibility, focus). Reports nothing to the sink.
  Result<void> apply(const WindowChange& change) override;

  // What the portable code asked for.
  const WindowAttributes& attributes() const { return attributes_; }
  // Every change `apply` took, in order. An icon's pixels were borrowed for the call only: read its size.
  const std::vector<WindowChange>& changes() const { return changes_; }
  const std::optional<MenuSpec>& menu() const { return menu_; }
  // The last pop-up menu and where it was asked for (none: at the cursor).
  const std::optional<MenuSpec>& popup() const { return popup_; }
  std::optional<PhysicalPosition> popup_position() const { return popup_at_; }
  // The user picks the item with this menu id in the menu bar (or, with `from_popup`, in the last pop-up).
  void pick_menu_item(const std::string& id, bool from_popup = false);
  bool destroyed() const { return destroyed_; }
  HeadlessWebView* webview() const { return webview_; }

  // User actions. Each reports to the window's sink as the native window would.
  void click_close();                    // close button: close_requested
  void user_resize(PhysicalSize inner);  // resized
  void user_move(PhysicalPosition outer);
  void user_focus(bool focused);
  void user_minimize(bool minimized);
  void change_theme(Theme theme);  // theme_changed (the window's theme follows)
  void change_scale(double scale);  // scale_changed; the inner size scales with it
  void drag_drop(const DragDrop& event);

 private:
  friend class HeadlessWebView;
  friend class HeadlessPlatform;
  HeadlessPlatform& platform_;
  WindowAttributes attributes_;
  WindowEvents& events_;
  std::size_t monitor_ = 0;
  double scale_ = 1.0;
  PhysicalPosition outer_position_;
  PhysicalSize inner_;
  std::string title_;
  Theme theme_ = Theme::Light;
  bool fullscreen_ = false, minimized_ = false, maximized_ = false, focused_ = false, visible_ = true;
  bool destroyed_ = false;
  HeadlessWebView* webview_ = nullptr;
  std::optional<MenuSpec> menu_, popup_;
  std::optional<PhysicalPosition> popup_at_;
  MenuActivated menu_activated_, popup_activated_;
  std::vector<WindowChange> changes_;
};

// A request as a page would send it; `path` is taken from the URL.
SchemeRequest make_scheme_request(std::string method, std::string url,
                                  std::vector<std::pair<std::string, std::string>> headers = {},
                                  std::vector<std::uint8_t> body = {});

class HeadlessWebView final : public WebView {
 public:
  HeadlessWebView(HeadlessPlatform& platform, HeadlessWindow& window, const WebViewOptions& options,
                  WebViewEvents& events);
  ~HeadlessWebView() override;

  Result<void> evaluate_script(DocumentId document, const std::string& script) override;
  Result<void> navigate(const std::string& url) override;
  void set_theme(Theme theme) override { theme_ = theme; }
  void execute_editing_command(std::string_view command) override { editing_commands_.emplace_back(command); }
  PhysicalPosition position() const override { return {}; }
  PhysicalSize size() const override;
  std::string url() const override { return url_; }
  // Takes every change and records it as it came, decoded.
  Result<void> apply(const WebViewChange& change) override;

  // What the portable code asked for.
  const WebViewOptions& options() const { return options_; }
  // Every change `apply` took, in order.
  const std::vector<WebViewChange>& changes() const { return changes_; }
  const std::vector<std::string>& navigations() const { return navigations_; }
  // Every script evaluated, in any document, in order; and those evaluated in one document.
  const std::vector<std::string>& evaluated_scripts() const { return evaluated_; }
  std::vector<std::string> scripts_in(DocumentId document) const;
  const std::vector<std::string>& editing_commands() const { return editing_commands_; }
  void clear_evaluated_scripts() {
    evaluated_.clear();
    evaluated_in_.clear();
  }
  Theme theme() const { return theme_; }
  bool gone() const { return gone_; }
  HeadlessWindow* window() const { return window_; }

  // Page actions.
  // Hands a scheme request to the shell; `on_response` runs on the main thread when it is answered
  // (the responder may be called later, from any thread).
  void send_scheme_request(SchemeRequest request, std::function<void(SchemeResponse)> on_response);
  // Sends and pumps the loop until the answer arrives (none after the timeout).
  std::optional<SchemeResponse> scheme_request(SchemeRequest request,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Documents. The web view starts with a top-level document at its first page; a load replaces every
  // document. A frame's document has the origin of its URL unless given ("null": a sandboxed frame).
  DocumentId top_document() const { return top_; }
  DocumentId add_frame(const std::string& url, std::optional<std::string> origin = std::nullopt);
  void remove_frame(DocumentId document);
  // window.ipc.postMessage(text) from the top-level document, as if it were at `document_url` (its
  // origin is that URL's); or from a given document.
  void post_message(std::string text, std::string document_url);
  void post_message_from(DocumentId document, std::string text);
  // A document loads at `url`: the old documents go, then page_load_started and page_load_finished.
  void load(const std::string& url);
  // The page calls window.close(): the web view goes, the window stays.
  void page_close();

 private:
  friend class HeadlessWindow;
  friend class HeadlessPlatform;
  HeadlessPlatform& platform_;
  HeadlessWindow* window_;
  WebViewOptions options_;
  WebViewEvents& events_;
  std::vector<std::string> navigations_;
  std::vector<std::string> evaluated_;
  std::vector<std::pair<DocumentId, std::string>> evaluated_in_;
  std::vector<std::string> editing_commands_;
  std::vector<WebViewChange> changes_;
  std::map<DocumentId, DocumentInfo> documents_;
  DocumentId top_ = 0;
  DocumentId next_document_ = 0;
  DocumentId start_document(const std::string& url, std::optional<std::string> origin, bool top_level);
  std::string url_;
  Theme theme_;
  bool gone_ = false;
};

enum class Flavor { Linux, Windows };

class HeadlessPlatform final : public Platform {
 public:
  // One monitor "Headless-1", 1920x1080 at (0,0), scale 1.0; Linux flavour; light system theme.
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // Settings a test changes (before or while the shell runs).
  void set_monitors(std::vector<Monitor> monitors);  // the first is the primary
  void set_primary_dpi(unsigned dpi);                 // scale dpi / 96
  void set_runtime_available(bool available) { runtime_available_ = available; }
  void set_system_theme(Theme theme);  // reported to every open window as theme_changed
  void set_known_folder(KnownFolder folder, std::optional<std::filesystem::path> path);
  void set_flavor(Flavor flavor) { flavor_ = flavor; }
  void set_cursor_position(double x, double y) { cursor_ = {x, y}; }
  // The next create_window / create_webview fails with this text.
  void fail_next_window(std::string text) { fail_window_ = std::move(text); }
  void fail_next_webview(std::string text) { fail_webview_ = std::move(text); }

  // What happened.
  HeadlessLoop& headless_loop() { return loop_; }
  std::size_t missing_runtime_dialogs() const { return missing_runtime_dialogs_; }
  std::size_t destroyed_windows() const { return destroyed_windows_; }
  // Live (not destroyed) windows in creation order, and lookups by web view label / window title.
  std::vector<HeadlessWindow*> windows() const;
  HeadlessWebView* webview(const std::string& label) const;
  HeadlessWindow* window_of(const std::string& webview_label) const;

  // Shortcut pumps.
  std::size_t run_until_idle() { return loop_.run_until_idle(); }

  // Platform.
  EventLoop& loop() override { return loop_; }
  bool webview_runtime_available() override { return runtime_available_; }
  void show_missing_runtime_dialog() override { ++missing_runtime_dialogs_; }
  void show_about_dialog(Window* owner, const std::string& title, const std::string& text) override;
  struct AboutDialog {
    Window* owner;
    std::string title, text;
  };
  const std::vector<AboutDialog>& about_dialogs() const { return about_dialogs_; }
  Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes, WindowEvents& events) override;
  Result<std::unique_ptr<WebView>> create_webview(Window& window, const WebViewOptions& options,
                                                  WebViewEvents& events) override;
  std::vector<Monitor> monitors() override { return monitors_; }
  std::optional<Monitor> primary_monitor() override;
  Result<std::pair<double, double>> cursor_position() override { return cursor_; }
  Theme system_theme() override { return system_theme_; }
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) override;
  std::filesystem::path executable_path() override;
  std::filesystem::path temp_folder() override;
  std::string os_name() override;
  std::string path_separator() override;
  std::string path_delimiter() override;
  std::string scheme_base(const std::string& scheme, bool https) override;
  std::string webview_layer_script() override;
  // The Windows flavour's web views take opaque and fully transparent background colours only.
  bool webview_takes_translucent_background() override { return flavor_ != Flavor::Windows; }

 private:
  friend class HeadlessWindow;
  friend class HeadlessWebView;
  HeadlessLoop loop_;
  std::vector<Monitor> monitors_;
  bool runtime_available_ = true;
  Theme system_theme_ = Theme::Light;
  Flavor flavor_ = Flavor::Linux;
  std::pair<double, double> cursor_{0, 0};
  std::map<KnownFolder, std::optional<std::filesystem::path>> folder_overrides_;
  std::optional<std::string> fail_window_, fail_webview_;
  std::size_t missing_runtime_dialogs_ = 0;
  std::size_t destroyed_windows_ = 0;
  std::vector<AboutDialog> about_dialogs_;
  std::vector<HeadlessWindow*> windows_;  // live windows; each removes itself when deleted
  std::int32_t next_cascade_ = 0;
};

}  // namespace pellanova::platform::headless
