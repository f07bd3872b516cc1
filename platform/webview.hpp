#pragma once
// Web views: how they are made, what they report (scheme requests, posted messages, loads) and what the
// portable code asks of them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/types.hpp"
#include "support/result.hpp"

namespace pellanova::platform {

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

// The changes of a web view the web view commands ask for, one type each, decoded by the portable code.
namespace webview_change {
struct Print {};
struct Close {};
struct Hide {};
struct Show {};
struct Focus {};
struct ClearBrowsingData {};
struct AutoResize { bool on = false; };
struct BackgroundColor { std::optional<Rgba> color; };  // none: the engine's default
struct Position { UnitPosition position; };
struct Size { UnitSize size; };
struct Zoom { double factor = 1; };
}  // namespace webview_change

using WebViewChange =
    std::variant<webview_change::Print, webview_change::Close, webview_change::Hide, webview_change::Show,
                 webview_change::Focus, webview_change::ClearBrowsingData, webview_change::AutoResize,
                 webview_change::BackgroundColor, webview_change::Position, webview_change::Size,
                 webview_change::Zoom>;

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
  // The other changes. A backend visits the kinds its system offers and hands the rest to this answer.
  virtual Result<void> apply(const WebViewChange& /*change*/) { return unsupported(); }

  // The answer to a change this platform cannot make.
  static Result<void> unsupported() {
    return failure("this change of a web view is not supported on this platform");
  }
};

}  // namespace pellanova::platform
