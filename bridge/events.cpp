/*
 * Turns an emission into calls on just those page documents that registered a matching listener.
 * The public emissions, and the window reports built on them, choose a Filter and end in deliver,
 * which walks the current web views, looks up each label in table_ and hands the admitted ids to
 * the document. The table is filled by listen and emptied by unlisten and the forget functions.
 * These share one mutex that is not recursive, so nothing run while it is held, such as the web
 * view list callback, may call back into a locking member.
 */
#include "bridge/events.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <utility>

#include "bridge/answer_script.hpp"
#include "runtime/shell.hpp"
#include "support/json_text.hpp"
#include "support/label.hpp"

namespace pellanova {

namespace {

// Read in both directions: from_json searches by name and to_json by kind, so the order of rows
// does not matter. A new kind needs a row here, its name in the "unknown variant" text, and a
// decision in has_label and in Filter::admits.
constexpr std::array<std::pair<EventTarget::Kind, std::string_view>, 6> kKindNames{{
    {EventTarget::Kind::Any, "Any"},
    {EventTarget::Kind::AnyLabel, "AnyLabel"},
    {EventTarget::Kind::App, "App"},
    {EventTarget::Kind::Window, "Window"},
    {EventTarget::Kind::Webview, "Webview"},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow"},
}};

// One delivery to one document: a call of the page's listeners function where the web view offers that
// (no script to compile for each of many small deliveries), else the delivery script.
Result<void> deliver_to(platform::WebView& view, platform::DocumentId document, std::string_view event,
                        std::string_view payload_json, const std::vector<std::uint32_t>& ids) {
  // Both routes run the same page function with the same event object and id list; they differ
  // only in form, JSON texts as arguments here against one script text below.
  if (view.calls_page_functions()) {
    return view.call_page_function(document, kListenersFunctionName,
                                   EventHub::delivery_arguments(event, payload_json, ids));
  }
  // The script looks the function up in the page first and does nothing when the page has not
  // defined it.
  return view.evaluate_script(document, EventHub::delivery_script(event, payload_json, ids));
}

// Shared by from_json and to_json, so a label is demanded on reading exactly for the kinds that
// write one.
bool has_label(EventTarget::Kind kind) {
  return kind != EventTarget::Kind::Any && kind != EventTarget::Kind::App;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // Event names follow the label rule, except that the empty name is allowed.
  return name.empty() || support::is_valid_label(name);
}

// Checks run from the outside in and stop at the first failure: object, kind present, kind a
// string, kind known, then the label. For example {"kind":"Window"} fails with "missing field
// `label`", while {"kind":"App","label":"x"} succeeds and its label is ignored.
Result<EventTarget> EventTarget::from_json(const Json& value) {
  if (!value.is_object()) return failure("invalid type: " + std::string(value.type_name()) + ", expected an event target object");
  auto kind = value.find("kind");
  if (kind == value.end()) return failure("missing field `kind`");
  if (!kind->is_string()) return failure("invalid type: " + std::string(kind->type_name()) + ", expected a string for `kind`");
  // A reference into the JSON value, not a copy; it is good only as long as value lives, which
  // covers its uses here.
  const auto& name = kind->get_ref<const std::string&>();
  auto known = std::find_if(kKindNames.begin(), kKindNames.end(), [&](const auto& entry) { return entry.second == name; });
  if (known == kKindNames.end()) {
    return failure("unknown variant `" + name +
                   "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  }
  EventTarget target{known->first, {}};
  if (has_label(target.kind)) {
    auto label = value.find("label");
    if (label == value.end()) return failure("missing field `label`");
    if (!label->is_string()) return failure("invalid type: " + std::string(label->type_name()) + ", expected a string for `label`");
    target.label = label->get<std::string>();
  }
  return target;
}

// Gives {"kind":"Window","label":"main"} for a labelled kind and just {"kind":"App"} for one
// without, which from_json reads back to an equal target.
Json EventTarget::to_json() const {
  Json json = Json::object();
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) json["kind"] = std::string(name);
  }
  if (has_label(kind)) json["label"] = label;
  return json;
}

// A delivery filter: everything (plain emit), a target's matching table, or the window / web view rules.
struct EventHub::Filter {
  enum class Mode { Everything, Target, Window, Webview } mode = Mode::Everything;
  EventTarget target;  // Target mode: the emission target; Window / Webview mode: only the label is used

  // Example with the label "main": Target mode with kind Window admits Window and AnyLabel
  // listeners but not WebviewWindow ones, whereas Window mode admits Window and WebviewWindow
  // listeners but not AnyLabel ones. The two modes are therefore not interchangeable.
  bool admits(const EventTarget& listener) const {
    using Kind = EventTarget::Kind;
    // A listener on Any hears each emission of its event whatever the mode, so this test comes
    // before labels are compared.
    if (mode == Mode::Everything || listener.kind == Kind::Any) return true;
    const bool same_label = listener.label == target.label;
    switch (mode) {
      case Mode::Window:
        return same_label && (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow);
      case Mode::Webview:
        return same_label && (listener.kind == Kind::Webview || listener.kind == Kind::WebviewWindow);
      case Mode::Target:
        switch (target.kind) {
          case Kind::Any: return true;
          case Kind::App: return listener.kind == Kind::App;
          // App is excluded by kind because an App target carries an empty label, which would
          // otherwise equal an emission target whose label is empty.
          case Kind::AnyLabel: return same_label && listener.kind != Kind::App;
          case Kind::Window:
          case Kind::Webview:
          case Kind::WebviewWindow: return same_label && (listener.kind == Kind::AnyLabel || listener.kind == target.kind);
        }
        return false;
      case Mode::Everything: break;
    }
    return true;
  }
};

// The list is kept as a function and asked again at each delivery, so web views created or removed
// later are taken into account.
EventHub::EventHub(WebViewList webviews, MainThread main_thread)
    : webviews_(std::move(webviews)), main_thread_(std::move(main_thread)) {}

// The lock is held from taking the id to storing the record, so no emission can fall between the
// page learning of the listener and the table holding it.
Result<std::uint32_t> EventHub::listen(WebViewRecord& webview, platform::DocumentId document, const std::string& event,
                                       const EventTarget& target, std::uint32_t handler) {
  assert(is_valid_event_name(event));
  std::lock_guard lock(mutex_);
  // Taken before the checks, so a failed registration uses up its id: if id 4 is refused, the next
  // call gets 5. Ids are unique but may have gaps.
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  if (!webview.native) return failure("failed to acquire webview reference");
  if (!webview.documents.alive(document)) return platform::document_is_gone();
  // The reference stays good across the script call, since map nodes do not move and the lock
  // keeps other changes to the table out.
  auto& names = table_[webview.label][document];
  std::size_t held = 0;
  // The limit is per document over all event names together, so the sizes are summed. With 9999
  // held, one more is accepted; with 10000 held, the next is refused.
  for (const auto& [name, listeners] : names) held += listeners.size();
  if (held >= kListenersPerDocument) {
    return failure("too many event listeners: a page holds at most " + std::to_string(kListenersPerDocument) +
                   " (unlisten some first)");
  }
  // The page is told first and the record written after, so a failed hand-over leaves no listener
  // that emissions would try to reach.
  if (auto handed = webview.native->evaluate_script(document, registration_script(event, target, id, handler));
      !handed) {
    return failure(std::move(handed.error()));
  }
  auto entry = names.find(event);
  if (entry == names.end()) entry = names.emplace(event, std::vector<Listener>{}).first;
  entry->second.push_back({target, id});
  return id;
}

void EventHub::unlisten(std::string_view webview_label, platform::DocumentId document, std::string_view event,
                        std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto webview = table_.find(webview_label);
  if (webview == table_.end()) return;
  auto names = webview->second.find(document);
  if (names == webview->second.end()) return;
  auto entry = names->second.find(event);
  if (entry == names->second.end()) return;
  // The search is confined to this web view, document and event, so an id that belongs elsewhere
  // matches nothing here and the call has no effect.
  std::erase_if(entry->second, [&](const Listener& listener) { return listener.id == id; });
  // Dropping the empty name lets deliver pass over this document for the event instead of calling
  // a page with nothing registered.
  if (entry->second.empty()) names->second.erase(entry);
}

void EventHub::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  if (auto entry = table_.find(webview_label); entry != table_.end()) table_.erase(entry);
}

void EventHub::forget_document(std::string_view webview_label, platform::DocumentId document) {
  std::lock_guard lock(mutex_);
  auto entry = table_.find(webview_label);
  if (entry == table_.end()) return;
  // Other documents of the same web view keep their listeners; the web view's own entry goes only
  // with its last document.
  entry->second.erase(document);
  if (entry->second.empty()) table_.erase(entry);
}

Result<void> EventHub::deliver(std::string_view event, const Json& payload, const Filter& filter) {
  // Native emitters pass literal names; a name outside the rule would not be safe inside the script.
  assert(is_valid_event_name(event));
  // Serialised once and before the lock is taken, then reused for each document.
  const std::string payload_json = support::json_text(payload);
  // Off the main thread, the whole emission goes there as one task (web views belong to it), so that it
  // reaches every page between the same two emissions of the main thread.
  const bool elsewhere = main_thread_.is_current && !main_thread_.is_current();
  // What the posted task needs for one document. The web view is held weakly, so a waiting task
  // does not keep it alive; the ids are those admitted at the time of the emission.
  struct Later {
    std::weak_ptr<WebViewRecord> webview;
    platform::DocumentId document;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Later> later;
  std::lock_guard lock(mutex_);
  for (const auto& webview : webviews_()) {
    auto documents = table_.find(webview->label);
    if (documents == table_.end()) continue;
    // Each document hears only of its own listeners, in a script evaluated in that document alone.
    for (const auto& [document, names] : documents->second) {
      auto listeners = names.find(event);
      if (listeners == names.end()) continue;
      std::vector<std::uint32_t> ids;
      for (const auto& listener : listeners->second) {
        if (filter.admits(listener.target)) ids.push_back(listener.id);
      }
      if (elsewhere) {
        later.push_back({webview, document, std::move(ids)});
        continue;
      }
      // On the direct path a missing native view or a failed hand-over ends the whole emission, so
      // web views later in the list get nothing; a document that is gone is merely skipped.
      if (!webview->native) return failure("failed to acquire webview reference");
      if (!webview->documents.alive(document)) continue;
      if (auto handed = deliver_to(*webview->native, document, event, payload_json, ids); !handed) {
        return handed;
      }
    }
  }
  if (!later.empty()) {
    // Posted while the lock is still held, which fixes the order of tasks from competing threads.
    // The event name is copied because the caller's view may be gone when the task runs. Failures
    // in the task have nobody to go to, so the emission reports success once posted.
    main_thread_.post([later = std::move(later), event = std::string(event), payload_json] {
      for (const auto& [record, document, ids] : later) {
        // Liveness is checked again here, because the web view or document may have gone between
        // posting and running.
        auto held = record.lock();
        if (held && held->native && held->documents.alive(document)) {
          (void)deliver_to(*held->native, document, event, payload_json, ids);
        }
      }
    });
  }
  return {};
}

Result<void> EventHub::emit(std::string_view event, const Json& payload) {
  return deliver(event, payload, Filter{});
}

Result<void> EventHub::emit_to(const EventTarget& target, std::string_view event, const Json& payload) {
  if (target.kind == EventTarget::Kind::Any) return emit(event, payload);
  return deliver(event, payload, Filter{Filter::Mode::Target, target});
}

Result<void> EventHub::emit_to_window(std::string_view window_label, std::string_view event, const Json& payload) {
  return deliver(event, payload, Filter{Filter::Mode::Window, EventTarget::window(std::string(window_label))});
}

Result<void> EventHub::emit_to_webview(std::string_view webview_label, std::string_view event, const Json& payload) {
  return deliver(event, payload, Filter{Filter::Mode::Webview, EventTarget::webview(std::string(webview_label))});
}

// Looks through the listeners of each web view, not just the window's own, so a page elsewhere can
// hold the window open by targeting its label. A listener on Any does not count, although it does
// receive the close request.
bool EventHub::keeps_window_open(std::string_view window_label) const {
  using Kind = EventTarget::Kind;
  std::lock_guard lock(mutex_);
  for (const auto& [label, documents] : table_) {
    for (const auto& [document, names] : documents) {
      auto listeners = names.find(builtin_event::kCloseRequested);
      if (listeners == names.end()) continue;
      for (const auto& listener : listeners->second) {
        if ((listener.target.kind == Kind::Window || listener.target.kind == Kind::WebviewWindow) &&
            listener.target.label == window_label) {
          return true;
        }
      }
    }
  }
  return false;
}

bool EventHub::request_close(std::string_view window_label) {
  // Decided before the event goes out, so what pages do in response cannot change this answer. The
  // two steps lock separately, as the mutex cannot be taken twice.
  const bool close = !keeps_window_open(window_label);
  (void)emit_to_window(window_label, builtin_event::kCloseRequested, nullptr);
  return close;
}

// Built-in events: a failed hand-over only means a page is gone; nobody waits for these.
void EventHub::window_resized(std::string_view window_label, platform::PhysicalSize inner) {
  (void)emit_to_window(window_label, builtin_event::kResize, Json{{"width", inner.width}, {"height", inner.height}});
}

void EventHub::window_moved(std::string_view window_label, platform::PhysicalPosition position) {
  (void)emit_to_window(window_label, builtin_event::kMove, Json{{"x", position.x}, {"y", position.y}});
}

void EventHub::window_destroyed(std::string_view window_label) {
  (void)emit_to_window(window_label, builtin_event::kDestroyed, nullptr);
}

void EventHub::window_focus_changed(std::string_view window_label, bool focused) {
  (void)emit_to_window(window_label, focused ? builtin_event::kFocus : builtin_event::kBlur, nullptr);
}

void EventHub::window_scale_changed(std::string_view window_label, double scale_factor, platform::PhysicalSize inner) {
  (void)emit_to_window(window_label, builtin_event::kScaleChange,
                       Json{{"scaleFactor", scale_factor},
                            {"size", Json{{"width", inner.width}, {"height", inner.height}}}});
}

void EventHub::window_theme_changed(std::string_view window_label, Theme theme) {
  (void)emit_to_window(window_label, builtin_event::kThemeChanged,
                       theme == Theme::Dark ? "dark" : "light");
}

// Uses emit_to with AnyLabel rather than emit_to_window, so AnyLabel and Webview listeners with
// this label hear drags too, unlike the resize and move events. Paths go only with enter and drop;
// over has just the position, and leave keeps the default payload.
void EventHub::window_drag_drop(std::string_view window_label, const platform::DragDrop& drag) {
  using Kind = platform::DragDrop::Kind;
  const Json position{{"x", drag.x}, {"y", drag.y}};
  std::string_view name;
  Json payload;
  switch (drag.kind) {
    case Kind::Enter:
      name = builtin_event::kDragEnter;
      payload = Json{{"paths", drag.paths}, {"position", position}};
      break;
    case Kind::Over:
      name = builtin_event::kDragOver;
      payload = Json{{"position", position}};
      break;
    case Kind::Drop:
      name = builtin_event::kDragDrop;
      payload = Json{{"paths", drag.paths}, {"position", position}};
      break;
    case Kind::Leave:
      name = builtin_event::kDragLeave;
      break;
  }
  (void)emit_to(EventTarget::any_label(std::string(window_label)), name, payload);
}

// Goes to all listeners of the event, not only those of the new window, so the label in the
// payload is what tells them which window it is.
void EventHub::window_created(std::string_view window_label) {
  (void)emit(builtin_event::kWindowCreated, Json{{"label", window_label}});
}

void EventHub::webview_created(std::string_view webview_label) {
  (void)emit(builtin_event::kWebviewCreated, Json{{"label", webview_label}});
}

std::size_t EventHub::listener_count() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [label, documents] : table_) {
    for (const auto& [document, names] : documents) {
      for (const auto& [name, listeners] : names) count += listeners.size();
    }
  }
  return count;
}

// Ids are grouped by document, so they need not ascend: if the first document holds 0 and 3 and
// the second holds 1, the result is 0, 3, 1.
std::vector<std::uint32_t> EventHub::listener_ids(std::string_view webview_label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> ids;
  auto documents = table_.find(webview_label);
  if (documents == table_.end()) return ids;
  for (const auto& [document, names] : documents->second) {
    auto listeners = names.find(event);
    if (listeners == names.end()) continue;
    for (const auto& listener : listeners->second) ids.push_back(listener.id);
  }
  return ids;
}

}  // namespace pellanova
