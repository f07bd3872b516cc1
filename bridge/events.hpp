#pragma once
// Events: named messages with a JSON payload between the shell and its pages.
//
// The EventHub keeps the run-wide listener table (web view label -> document -> event name -> (target, id)
// pairs)
// under one lock that is held for a whole delivery, hands out event ids from one run-wide counter, and
// delivers emissions to pages by running the page's listeners function in each document that listens (a
// call of it where the web view offers that, else the delivery script). It also
// emits the built-in `shell://` events that the window code reports, and decides close requests.
//
// Every member but the emissions is meant for the main thread (where web views live). An emission from
// another thread posts its deliveries to the main thread as one task, under the lock, so two
// emissions still reach every page in the same order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pellanova {

struct WebViewRecord;

// The page-side names the native side uses.
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunctionName = "__internal_unstable_listeners_function_id__";

// The inner text of the argument error for a name that breaks the event-name rule.
inline constexpr std::string_view kInvalidEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Letters and digits of any script, "-", "/", ":" and "_"; the empty name is valid.
bool is_valid_event_name(std::string_view name);

// Which listeners an emission addresses, and what a listener wants to hear.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // AnyLabel, Window, Webview and WebviewWindow only

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) { return {Kind::WebviewWindow, std::move(label)}; }

  // {"kind": ..., "label": ...}; fails with a reader's message when the value is not such an object.
  static Result<EventTarget> from_json(const Json& value);
  Json to_json() const;
  bool operator==(const EventTarget&) const = default;
};

// Built-in event names.
namespace builtin_event {
inline constexpr std::string_view kResize = "shell://resize";
inline constexpr std::string_view kMove = "shell://move";
inline constexpr std::string_view kCloseRequested = "shell://close-requested";
inline constexpr std::string_view kDestroyed = "shell://destroyed";
inline constexpr std::string_view kFocus = "shell://focus";
inline constexpr std::string_view kBlur = "shell://blur";
inline constexpr std::string_view kScaleChange = "shell://scale-change";
inline constexpr std::string_view kThemeChanged = "shell://theme-changed";
inline constexpr std::string_view kDragEnter = "shell://drag-enter";
inline constexpr std::string_view kDragOver = "shell://drag-over";
inline constexpr std::string_view kDragDrop = "shell://drag-drop";
inline constexpr std::string_view kDragLeave = "shell://drag-leave";
inline constexpr std::string_view kWindowCreated = "shell://window-created";
inline constexpr std::string_view kWebviewCreated = "shell://webview-created";
}  // namespace builtin_event

class EventHub {
 public:
  // The web views to deliver to, in delivery order (the shell's web views).
  using WebViewList = std::function<std::vector<std::shared_ptr<WebViewRecord>>()>;

  // Whether the caller runs on the main thread, and how a task gets there. Without them every delivery
  // is handed over on the calling thread.
  struct MainThread {
    std::function<bool()> is_current;
    std::function<void(std::move_only_function<void()>)> post;
  };

  explicit EventHub(WebViewList webviews, MainThread main_thread = {});
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // A document holds at most this many listeners; past it a registration fails with a text saying so.
  // Its listeners go with it.
  static constexpr std::size_t kListenersPerDocument = 10000;

  // Registers a page listener of a document of `webview`: takes the next id, hands the registration script
  // to that document and records the listener only when that worked. The name must be valid.
  Result<std::uint32_t> listen(WebViewRecord& webview, platform::DocumentId document, const std::string& event,
                               const EventTarget& target, std::uint32_t handler);
  // Removes listener `id` of `event` if the document `document` of the web view `webview_label` registered
  // it: a document removes only its own listeners. Unknown names or ids, and other documents' ids, are
  // ignored.
  void unlisten(std::string_view webview_label, platform::DocumentId document, std::string_view event,
                std::uint32_t id);
  // Forgets every listener record of a web view (it is gone), or of one of its documents (it is gone).
  void forget_webview(std::string_view webview_label);
  void forget_document(std::string_view webview_label, platform::DocumentId document);

  // Emission to every listener of `event`.
  Result<void> emit(std::string_view event, const Json& payload);
  // Emission to the listeners whose target matches `target` (Any: the same as emit).
  Result<void> emit_to(const EventTarget& target, std::string_view event, const Json& payload);
  // Emission to a window: listeners targeting Any, or Window / WebviewWindow with the label.
  Result<void> emit_to_window(std::string_view window_label, std::string_view event, const Json& payload);
  // Emission to a web view: listeners targeting Any, or Webview / WebviewWindow with the label.
  Result<void> emit_to_webview(std::string_view webview_label, std::string_view event, const Json& payload);

  // The close-request rule: whether a page keeps the window open (a `shell://close-requested` listener
  // targeting Window or WebviewWindow with the window's label).
  bool keeps_window_open(std::string_view window_label) const;
  // The whole close request: decides, emits `shell://close-requested` to the window, and returns
  // whether the window is to be closed now. The event goes out before the window does.
  bool request_close(std::string_view window_label);

  // Built-in window events, emitted to the window (sizes and positions in physical pixels).
  void window_resized(std::string_view window_label, platform::PhysicalSize inner);
  void window_moved(std::string_view window_label, platform::PhysicalPosition position);
  void window_destroyed(std::string_view window_label);
  void window_focus_changed(std::string_view window_label, bool focused);
  void window_scale_changed(std::string_view window_label, double scale_factor, platform::PhysicalSize inner);
  void window_theme_changed(std::string_view window_label, Theme theme);
  // File drag and drop over the window's web view; to target AnyLabel with the window's label.
  void window_drag_drop(std::string_view window_label, const platform::DragDrop& drag);
  void window_created(std::string_view window_label);
  void webview_created(std::string_view webview_label);

  // Listener records of every web view and document.
  std::size_t listener_count() const;

  // Listener ids of a web view for a name, document by document in registration order (empty when none).
  std::vector<std::uint32_t> listener_ids(std::string_view webview_label, std::string_view event) const;

  // The scripts, exposed for tests and benchmarks.
  static std::string registration_script(const std::string& event, const EventTarget& target, std::uint32_t id,
                                         std::uint32_t handler);
  static std::string delivery_script(std::string_view event, std::string_view payload_json,
                                     const std::vector<std::uint32_t>& ids);
  // The same delivery as the JSON texts of the listeners function's arguments (the event object and the
  // listener ids), for web views that call page functions.
  static std::vector<std::string> delivery_arguments(std::string_view event, std::string_view payload_json,
                                                     const std::vector<std::uint32_t>& ids);

 private:
  struct Listener {
    EventTarget target;
    std::uint32_t id;
  };
  // Which listeners of a delivery are admitted.
  struct Filter;
  Result<void> deliver(std::string_view event, const Json& payload, const Filter& filter);

  WebViewList webviews_;
  MainThread main_thread_;
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  // web view label -> document -> event name -> listeners in registration order.
  using Names = std::map<std::string, std::vector<Listener>, std::less<>>;
  std::map<std::string, std::map<platform::DocumentId, Names>, std::less<>> table_;
};

}  // namespace pellanova
