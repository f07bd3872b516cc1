// The Linux backend's web process extension, loaded by WebKitGTK into every web process of the shell's
// web views. It gives the shell what the engine's public UI-process API does not: each document of every
// frame (its id, its origin as the engine knows it), a window.ipc.postMessage that hands the posted text
// straight to native code (nothing a page can listen to, replace or intercept), and evaluation of a script
// in one addressed document only.
//
// Messages to the web view (WebKitUserMessage): "document-started" (t document, b top-level, s origin,
// s url), "document-gone" (t document), "message" (t document, b top-level, s origin, s url, ay text), and
// "call" (the same fields as "message"), sent with a reply: "reply" (ay text) or "failed".
// From the web view: "evaluate" (t document, s script) and "call-function" (t document, s name of a global
// function, as JSON texts of its arguments), run only while that document is its frame's current one.
// Document ids are random 64-bit numbers, never 0.
//
// Documents. A document starts when the engine clears its window object (before any of its scripts run),
// and also when a frame is found showing a window the extension has not seen: a document that cannot run
// script (a sandbox without allow-scripts, a `Content-Security-Policy: sandbox` page) clears no window
// object, so every document that runs script watches its frames' loads from a private script world, and
// the page's main-frame load is watched too; each such load checks the page's frames. Either way the
// frame's previous document ends. The engine keeps a frame's initial empty window for a same-origin page
// (HTML's rule), so a new document may show in a window that earlier code has seen and changed: a
// window's natives are bound to the frame and that window, and speak for the document it shows now.
//
// The bridge's natives. window.ipc is a frozen object whose only member is postMessage. The document's
// bridge scripts get what else they need (postMessage and call, the reply route: the text goes to the
// web view as "call", and the reply's text is handed to onReply in the posting document, null when the
// route failed, dropped if the document is gone by then; and a fetch no page code has touched) as an
// object defined on the window under a name drawn for the run (the initialization data) and deleted by
// the first bridge script before any page script runs. The fetch is bound once for a window, when its
// window object is first cleared (before any script can reach it), so a page that changed the window's
// globals before this document (a reused window) hands the bridge nothing of its own.
// Posted texts arrive whole (NULs included) or are refused (a lone surrogate has no UTF-8 form).
#include <sys/random.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

WebKitWebExtension* extension = nullptr;
WebKitScriptWorld* private_world = nullptr;  // reads a document's origin and watches its frames' loads
WebKitScriptWorld* bridge_world = nullptr;   // the fetch the bridge scripts get
std::string natives_name;                    // where the bridge scripts find their natives (drawn for the run)

// Replaces an owned reference.
template <typename T>
void hold(T*& slot, T* value) {
  if (value != nullptr) g_object_ref(value);
  if (slot != nullptr) g_object_unref(slot);
  slot = value;
}

struct FrameState {
  WebKitFrame* frame = nullptr;  // weak: the entry goes when the frame is finalised
  guint64 page = 0;
  guint64 document = 0;
  // The document's origin, read when it starts: a document keeps its origin for its whole life (only a
  // same-origin document.open() hands it another one, same origin), so calls need not read it again.
  std::string origin;
  // Owned: the page world's context of the window that shows the document (a window kept for a new
  // document has the same one), and what was taken for that window when it was new.
  JSCContext* window = nullptr;
  guint64 window_serial = 0;        // the window's number: natives name their window by it
  JSCValue* fetch = nullptr;        // the bridge world's fetch, bound to the window
  JSCValue* well_formed = nullptr;  // the private world's test of a text for lone surrogates
  // Values that native calls into the window's scripts return on every call (the test's true, a reply
  // handler's undefined), kept so that the engine finds their wrappers made: making and releasing one
  // takes the engine's lock each time.
  JSCValue* kept_true = nullptr;
  JSCValue* kept_undefined = nullptr;
};
std::unordered_map<guint64, FrameState> frames;        // frame id -> its current document
std::unordered_map<guint64, guint64> document_frames;  // document -> frame id
guint64 windows_seen = 0;

void release(FrameState& state) {
  hold<JSCContext>(state.window, nullptr);
  hold<JSCValue>(state.fetch, nullptr);
  hold<JSCValue>(state.well_formed, nullptr);
  hold<JSCValue>(state.kept_true, nullptr);
  hold<JSCValue>(state.kept_undefined, nullptr);
}

guint64 new_document_id() {
  guint64 id = 0;
  while (id == 0) {
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = g_get_monotonic_time();
  }
  return id;
}

void send(guint64 page_id, const char* name, GVariant* parameters) {
  WebKitWebPage* page = webkit_web_extension_get_page(extension, page_id);
  WebKitUserMessage* message = webkit_user_message_new(name, parameters);  // takes the floating reference
  if (page == nullptr) {
    g_object_unref(g_object_ref_sink(message));
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// Evaluates `script` in the frame's window in `world` (a new reference, or null).
JSCValue* evaluate_in(WebKitFrame* frame, WebKitScriptWorld* world, const char* script) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return nullptr;
  JSCValue* value = jsc_context_evaluate(context, script, -1);
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return value;
}

// The document's origin as the engine serialises it ("null" when opaque), read in the private world.
std::string origin_of(WebKitFrame* frame) {
  std::string origin = "null";
  if (JSCValue* value = evaluate_in(frame, private_world, "String(self.origin)"); value != nullptr) {
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      origin = text;
      g_free(text);
    }
    g_object_unref(value);
  }
  return origin;
}

std::string uri_of(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  return uri != nullptr ? uri : "";
}

void document_gone(guint64 page, guint64 document) {
  document_frames.erase(document);
  send(page, "document-gone", g_variant_new("(t)", document));
}

void frame_finalised(gpointer data, GObject*) {
  const guint64 frame_id = GPOINTER_TO_SIZE(data);
  auto found = frames.find(frame_id);
  if (found == frames.end()) return;
  FrameState state = found->second;
  frames.erase(found);
  if (state.document != 0) document_gone(state.page, state.document);
  release(state);
}

// The frame's state; made (and watched for its end) the first time the frame is seen.
FrameState& state_of(WebKitFrame* frame, guint64 page_id) {
  const guint64 frame_id = webkit_frame_get_id(frame);
  auto found = frames.find(frame_id);
  if (found == frames.end()) {
    found = frames.emplace(frame_id, FrameState{frame, page_id}).first;
    g_object_weak_ref(G_OBJECT(frame), frame_finalised, GSIZE_TO_POINTER(frame_id));
  }
  return found->second;
}

// The frame's next document, shown in `window`: the previous one ends. Returns whether the window is the
// one the previous document had (a window the engine kept).
bool start_document(FrameState& state, JSCContext* window) {
  const bool same_window = state.window == window;
  if (state.document != 0) document_gone(state.page, state.document);
  if (!same_window) {
    release(state);
    hold(state.window, window);
    state.window_serial = ++windows_seen;
    state.well_formed = evaluate_in(state.frame, private_world, "(function (text) { return text.isWellFormed(); })");
    if (state.well_formed != nullptr) state.kept_true = jsc_value_new_boolean(jsc_value_get_context(state.well_formed), TRUE);
    state.kept_undefined = jsc_value_new_undefined(window);
  }
  state.document = new_document_id();
  state.origin = origin_of(state.frame);
  document_frames[state.document] = webkit_frame_get_id(state.frame);
  send(state.page, "document-started",
       g_variant_new("(tbss)", state.document, gboolean(webkit_frame_is_main_frame(state.frame)),
                     state.origin.c_str(), uri_of(state.frame).c_str()));
  return same_window;
}

// What a native of the bridge is bound to: a frame and the window it showed then. It speaks for the
// document that window shows now, never for a later window of the frame.
struct Poster {
  guint64 frame;
  guint64 window_serial;
};

FrameState* poster_state(const Poster* poster) {
  auto found = frames.find(poster->frame);
  if (found == frames.end() || found->second.window_serial != poster->window_serial || found->second.document == 0) return nullptr;
  return &found->second;
}

// The whole UTF-8 text of a string the page passed (NULs included), or null after throwing a TypeError in
// the caller: a value that is not a string, or a string with a lone surrogate (it has no UTF-8 form), is
// refused rather than cut or changed.
GBytes* page_text(const FrameState& state, JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  bool whole = jsc_value_is_string(value) && state.well_formed != nullptr;
  if (whole) {
    JSCValue* answer = jsc_value_function_call(state.well_formed, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    whole = answer != nullptr && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
    if (answer != nullptr) g_object_unref(answer);
  }
  if (!whole) {
    jsc_context_throw_with_name(context, "TypeError", "the text must be a string of whole Unicode characters");
    return nullptr;
  }
  return jsc_value_to_string_as_bytes(value);
}

// The parameters of "message" and "call": the document, whether it is the top-level one, its origin and
// address, and the text (the bytes' reference is taken).
GVariant* posted(const FrameState& state, GBytes* text) {
  GVariant* bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE);
  g_bytes_unref(text);
  return g_variant_new("(tbss@ay)", state.document, gboolean(webkit_frame_is_main_frame(state.frame)),
                       state.origin.c_str(), uri_of(state.frame).c_str(), bytes);
}

// postMessage of a window.
void post_message(JSCValue* text, Poster* poster) {
  FrameState* state = poster_state(poster);
  if (state == nullptr) return;
  GBytes* bytes = page_text(*state, text);
  if (bytes == nullptr) return;
  send(state->page, "message", posted(*state, bytes));
}

// A call of the reply route waiting for its reply.
struct PendingCall {
  guint64 frame;
  guint64 document;
  JSCValue* on_reply;  // owned
};

// Hands the reply (or null) to the caller's onReply if its document is still its frame's current one.
void call_replied(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  auto found = frames.find(call->frame);
  if (found != frames.end() && found->second.document == call->document) {
    JSCContext* context = jsc_value_get_context(call->on_reply);
    GVariant* parameters = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
    JSCValue* returned = nullptr;
    if (g_strcmp0(reply != nullptr ? webkit_user_message_get_name(reply) : nullptr, "reply") == 0 &&
        parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ay)"))) {
      GVariant* text = g_variant_get_child_value(parameters, 0);
      gsize length = 0;
      const auto* chars = static_cast<const char*>(g_variant_get_fixed_array(text, &length, 1));
      if (length == 0 || std::memchr(chars, 0, length) == nullptr) {
        // A text without NUL (every JSON text) goes as a plain string: no wrapper to make and release.
        const std::string whole(chars != nullptr ? chars : "", length);
        returned = jsc_value_function_call(call->on_reply, G_TYPE_STRING, whole.c_str(), G_TYPE_NONE);
      } else {
        GBytes* bytes = g_variant_get_data_as_bytes(text);
        JSCValue* argument = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        returned = jsc_value_function_call(call->on_reply, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
        g_object_unref(argument);
      }
      g_variant_unref(text);
    } else {
      JSCValue* argument = jsc_value_new_null(context);
      returned = jsc_value_function_call(call->on_reply, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
      g_object_unref(argument);
    }
    if (returned != nullptr) g_object_unref(returned);
  }
  if (reply != nullptr) g_object_unref(reply);
  g_object_unref(call->on_reply);
}

// call of a document's bridge: the reply route.
void call(JSCValue* text, JSCValue* on_reply, Poster* poster) {
  FrameState* state = poster_state(poster);
  if (state == nullptr || on_reply == nullptr || !jsc_value_is_function(on_reply)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(extension, state->page);
  if (page == nullptr) return;
  GBytes* bytes = page_text(*state, text);
  if (bytes == nullptr) return;
  WebKitUserMessage* message = webkit_user_message_new("call", posted(*state, bytes));
  auto* pending = new PendingCall{poster->frame, state->document, JSC_VALUE(g_object_ref(on_reply))};
  webkit_web_page_send_message_to_view(page, message, nullptr, call_replied, pending);
}

JSCValue* native_function(JSCContext* context, const char* name, GCallback callback, const Poster& poster,
                          guint parameters) {
  auto* data = new Poster(poster);
  if (parameters == 1) {
    return jsc_value_new_function(context, name, callback, data, [](gpointer p) { delete static_cast<Poster*>(p); },
                                  G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  }
  return jsc_value_new_function(context, name, callback, data, [](gpointer p) { delete static_cast<Poster*>(p); },
                                G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

// window.ipc of a new window: a frozen object whose only member is postMessage.
void define_ipc(JSCContext* context, const Poster& poster) {
  JSCValue* function = native_function(context, "postMessage", G_CALLBACK(post_message), poster, 1);
  JSCValue* ipc = jsc_value_new_object(context, nullptr, nullptr);
  // Read-only, not enumerable, not configurable; the object itself is frozen (no script has run in the
  // window yet, so Object.freeze is the engine's own).
  jsc_value_object_define_property_data(ipc, "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE, function);
  JSCValue* freeze = jsc_context_evaluate(context, "Object.freeze", -1);
  if (freeze != nullptr && jsc_value_is_function(freeze)) {
    JSCValue* frozen = jsc_value_function_call(freeze, JSC_TYPE_VALUE, ipc, G_TYPE_NONE);
    if (frozen != nullptr) g_object_unref(frozen);
  }
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "ipc", JSC_VALUE_PROPERTY_ENUMERABLE, ipc);
  g_object_unref(global);
  if (freeze != nullptr) g_object_unref(freeze);
  g_object_unref(ipc);
  g_object_unref(function);
}

// The new document's natives, for its bridge scripts to take (and delete) before any page script runs.
// The fetch is the window's own, bound when its window object is cleared for the first time: before that
// no script can have reached the window. A window seen before that (it showed a document that runs no
// script, whose globals another document may have changed) gets the fetch of the bridge's own script
// world instead, which no page reaches (it is not held to the page's content security policy, so the
// bridge takes it only then).
void hand_over(JSCContext* context, FrameState& state, const Poster& poster, bool new_window) {
  if (natives_name.empty()) return;
  if (state.fetch == nullptr) {
    state.fetch = evaluate_in(state.frame, new_window ? webkit_script_world_get_default() : bridge_world,
                              "fetch.bind(window)");
  }
  JSCValue* natives = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* post = native_function(context, "postMessage", G_CALLBACK(post_message), poster, 1);
  JSCValue* reply_route = native_function(context, "call", G_CALLBACK(call), poster, 2);
  jsc_value_object_define_property_data(natives, "post", JSC_VALUE_PROPERTY_ENUMERABLE, post);
  jsc_value_object_define_property_data(natives, "call", JSC_VALUE_PROPERTY_ENUMERABLE, reply_route);
  if (state.fetch != nullptr && jsc_value_is_function(state.fetch)) {
    jsc_value_object_define_property_data(natives, "fetch", JSC_VALUE_PROPERTY_ENUMERABLE, state.fetch);
  }
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, natives_name.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE, natives);
  jsc_context_clear_exception(context);
  g_object_unref(global);
  g_object_unref(reply_route);
  g_object_unref(post);
  g_object_unref(natives);
}

// Every frame of the page that shows a window the extension has not seen holds a document that cleared
// no window object (it runs no script): it starts now, and the frame's previous document ends.
void check_frames(guint64 page_id) {
  std::vector<guint64> ids;  // asking for a window may clear one, which changes the table
  for (const auto& [frame_id, state] : frames) {
    if (state.page == page_id) ids.push_back(frame_id);
  }
  for (const guint64 frame_id : ids) {
    auto found = frames.find(frame_id);
    if (found == frames.end()) continue;
    JSCContext* window = webkit_frame_get_js_context(found->second.frame);
    if (window == nullptr) continue;
    found = frames.find(frame_id);
    if (found != frames.end() && window != found->second.window) start_document(found->second, window);
    g_object_unref(window);
  }
}

void frame_loaded(gpointer page) { check_frames(GPOINTER_TO_SIZE(page)); }

// Watches, from the private world, the loads of the document's frames.
void watch_frames(WebKitFrame* frame, guint64 page_id) {
  JSCValue* install = evaluate_in(
      frame, private_world,
      "(function (loaded) { document.addEventListener('load', function (event) {"
      " const name = event.target && event.target.localName;"
      " if (name === 'iframe' || name === 'frame' || name === 'object' || name === 'embed') loaded(); }, true); })");
  if (install == nullptr) return;
  if (jsc_value_is_function(install)) {
    JSCValue* loaded = jsc_value_new_function(jsc_value_get_context(install), nullptr, G_CALLBACK(frame_loaded),
                                              GSIZE_TO_POINTER(page_id), nullptr, G_TYPE_NONE, 0);
    JSCValue* returned = jsc_value_function_call(install, JSC_TYPE_VALUE, loaded, G_TYPE_NONE);
    if (returned != nullptr) g_object_unref(returned);
    g_object_unref(loaded);
  }
  g_object_unref(install);
}

// A new document in a frame (its window object was cleared), before any of its scripts run.
void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default()) return;
  const guint64 page_id = webkit_web_page_get_id(page);
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (context == nullptr) return;
  FrameState& state = state_of(frame, page_id);
  const bool same_window = start_document(state, context);
  const Poster poster{webkit_frame_get_id(frame), state.window_serial};
  // A window kept for the new document has its window.ipc already (bound to the frame and the window).
  if (!same_window) define_ipc(context, poster);
  hand_over(context, state, poster, !same_window);
  watch_frames(frame, page_id);
  g_object_unref(context);
}

// The script context of the document, if it is still its frame's current one (a new reference).
JSCContext* context_of(guint64 document) {
  auto frame_id = document_frames.find(document);
  if (frame_id == document_frames.end()) return nullptr;
  auto state = frames.find(frame_id->second);
  if (state == frames.end() || state->second.document != document) return nullptr;
  return webkit_frame_get_js_context(state->second.frame);
}

// Calls the document's global function `name` with the values of the JSON texts; nothing when it is not a
// function or a text does not parse.
void call_function(JSCContext* context, const char* name, GVariant* arguments) {
  JSCValue* function = jsc_context_get_value(context, name);
  if (function == nullptr) return;
  if (jsc_value_is_function(function)) {
    const gsize count = g_variant_n_children(arguments);
    std::vector<JSCValue*> values;
    for (gsize i = 0; i < count; ++i) {
      const char* text = nullptr;
      g_variant_get_child(arguments, i, "&s", &text);
      JSCValue* value = jsc_value_new_from_json(context, text);
      if (value == nullptr) break;
      values.push_back(value);
    }
    if (values.size() == count) {
      JSCValue* result = jsc_value_function_callv(function, guint(count), values.data());
      if (result != nullptr) g_object_unref(result);
    }
    for (JSCValue* value : values) g_object_unref(value);
  }
  g_object_unref(function);
}

gboolean user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, "evaluate") == 0) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) return TRUE;
    guint64 document = 0;
    const char* script = nullptr;
    g_variant_get(parameters, "(t&s)", &document, &script);
    JSCContext* context = context_of(document);
    if (context == nullptr) return TRUE;
    JSCValue* result = jsc_context_evaluate(context, script, -1);
    if (result != nullptr) g_object_unref(result);
    g_object_unref(context);
    return TRUE;
  }
  if (g_strcmp0(name, "call-function") == 0) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tsas)"))) return TRUE;
    guint64 document = 0;
    const char* function = nullptr;
    GVariant* arguments = nullptr;
    g_variant_get(parameters, "(t&s@as)", &document, &function, &arguments);
    if (JSCContext* context = context_of(document); context != nullptr) {
      call_function(context, function, arguments);
      g_object_unref(context);
    }
    g_variant_unref(arguments);
    return TRUE;
  }
  return FALSE;
}

// The main frame's document loaded: a document there that runs no script is found now.
void document_loaded(WebKitWebPage* page, gpointer) { check_frames(webkit_web_page_get_id(page)); }

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(user_message), nullptr);
  g_signal_connect(page, "document-loaded", G_CALLBACK(document_loaded), nullptr);
}

}  // namespace

// The initialization data is the name under which documents' bridge scripts find their natives.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                                GVariant* data) {
  extension = web_extension;
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) natives_name = g_variant_get_string(data, nullptr);
  private_world = webkit_script_world_new_with_name("pellanova-private");
  bridge_world = webkit_script_world_new_with_name("pellanova-bridge");
  g_signal_connect(web_extension, "page-created", G_CALLBACK(page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
