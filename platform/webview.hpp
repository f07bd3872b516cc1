#pragma once
// Web views: how they are made, what they report (scheme requests, posted messages, loads) and what the
// portable code asks of them.
#include <cstddef>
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

// A document of a web view: its top-level document or the document of a frame inside it. Ids come from
// the backend and are never reused within a web view's life; 0 names no document. Everything the shell
// keeps for a page (listeners, channels, parked data, pending calls) belongs to one document, and every
// script the shell evaluates is addressed to one: the engine runs it in that document if it still exists
// and drops it otherwise, never in another document.
using DocumentId = std::uint64_t;

struct DocumentInfo {
  DocumentId id = 0;
  bool top_level = false;
  std::string origin;  // the document's origin as the engine serialises it; "null" when opaque (sandboxed)
  std::string url;     // the document's URL (information only: access decisions use the origin)
};

// A request to one of the custom schemes the shell answers ("ipc", "shell"). Engines do not say which
// document made a scheme request: the call transport names it (a header bound over the message route).
// The largest request body the shell takes (a call: see bridge/transport.hpp). A backend reads a body only
// to one byte past it, so a larger one reaches the shell as too large without being held whole.
inline constexpr std::size_t kSchemeBodyLimit = std::size_t{64} << 20;

struct SchemeRequest {
  std::string method;
  std::string url;   // the whole URL as the engine gives it (the portable code reads its path)
  std::vector<std::pair<std::string, std::string>> headers;  // as received, Origin included
  std::vector<std::uint8_t> body;  // at most kSchemeBodyLimit + 1 bytes (more: the rest is not read)
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
  std::vector<std::uint8_t> body;
};

// Completes a scheme request once. May be called later and from any thread: the backend hands the
// response back to the main loop. Released without being called, it fails the request as a network
// error (the page's fetch rejects); the portable code holds a responder to keep a request open.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

// Answers a call of the reply route once, with text that reaches the posting document only (its bridge,
// which posted with a function of its own). May be called later and from any thread. Released without
// being called, the route fails for that call (the page's bridge sends it again another way).
using MessageReplier = std::move_only_function<void(std::string)>;

struct WebViewOptions {
  std::string label;
  std::string url;  // first page
  std::optional<std::filesystem::path> data_folder;  // none: the engine's own default location
  bool incognito = false;
  std::optional<std::string> user_agent;
  bool javascript_enabled = true;
  bool general_autofill = true;
  bool zoom_hotkeys = false;
  std::optional<Color> background_color;  // none: the engine's default; a transparent window's is {0, 0, 0, 0}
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
  bool https_schemes = false;  // where schemes are served at NAME.localhost: over https rather than http
};

// Where a web view reports what happens in it.
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  virtual void scheme_request(SchemeRequest request, SchemeResponder respond) = 0;
  // A document started (before any of its own scripts ran), and a document is gone (replaced by another
  // in its frame, its frame removed, or the web view gone). Every started document is reported gone once.
  virtual void document_started(const DocumentInfo& document) = 0;
  virtual void document_gone(DocumentId document) = 0;
  // Text posted through window.ipc.postMessage, with the posting document as the engine knows it
  // (never as the page describes itself).
  virtual void message(std::string text, const DocumentInfo& source) = 0;
  // Text posted with a reply (window.ipc.call, where the backend offers that route), with the posting
  // document as for `message`. By default the route fails (the replier is released).
  virtual void message_with_reply(std::string text, const DocumentInfo& source, MessageReplier reply) {
    (void)text;
    (void)source;
    (void)reply;
  }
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
struct BackgroundColor {
  std::optional<Color> color;  // none: the default, white
  Color or_default() const { return color.value_or(Color{255, 255, 255, 255}); }
};
struct Position { UnitPosition position; };
struct Size { UnitSize size; };
struct Zoom { double factor = 1; };  // positive
}  // namespace webview_change

using WebViewChange =
    std::variant<webview_change::Print, webview_change::Close, webview_change::Hide, webview_change::Show,
                 webview_change::Focus, webview_change::ClearBrowsingData, webview_change::AutoResize,
                 webview_change::BackgroundColor, webview_change::Position, webview_change::Size,
                 webview_change::Zoom>;

class WebView {
 public:
  virtual ~WebView() = default;
  // Hands a script to the engine, to run in `document` only (dropped if that document is gone by then);
  // fails when the web view or the document is already gone.
  virtual Result<void> evaluate_script(DocumentId document, const std::string& script) = 0;
  // Where the backend offers it (`calls_page_functions`): calls the page's global function `function` in
  // `document` only, with the values of the JSON texts `arguments` (as JSON.parse reads them), compiling
  // no script; dropped if that document is gone by then; fails when the web view or the document is
  // already gone. The shell's many small deliveries take this way; the backends without it get a script.
  virtual bool calls_page_functions() const { return false; }
  virtual Result<void> call_page_function(DocumentId document, std::string_view function,
                                          std::vector<std::string> arguments) {
    (void)document;
    (void)function;
    (void)arguments;
    return failure("this web view does not call page functions");
  }
  // Where the backend offers it (for up to `bytes_evaluation_limit` bytes; 0: not offered): evaluates
  // `function`, the text of a function expression, in `document` only and calls the function with `bytes`
  // as an ArrayBuffer of that document, the bytes handed over as they are (no script text is made of
  // them); dropped if that document is gone by then; fails when the web view or the document is already
  // gone. Large binary channel messages take this way; elsewhere they are parked and fetched.
  virtual std::size_t bytes_evaluation_limit() const { return 0; }
  virtual Result<void> evaluate_with_bytes(DocumentId document, const std::string& function,
                                           std::vector<std::uint8_t> bytes) {
    (void)document;
    (void)function;
    (void)bytes;
    return failure("this web view does not hand bytes to scripts");
  }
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
