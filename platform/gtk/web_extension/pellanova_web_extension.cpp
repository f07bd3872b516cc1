// The Linux backend's web process extension, loaded by WebKitGTK into every web process of the shell's
// web views. It gives the shell what the engine's public UI-process API does not: each document of every
// frame (its id, its origin as the engine knows it), a window.ipc.postMessage that hands the posted text
// straight to native code (nothing a page can listen to, replace or intercept), and evaluation of a script
// in one addressed document only.
//
// Messages to the web view (WebKitUserMessage): "document-started" (t document, b top-level, s origin,
// s url), "document-gone" (t document), "message" (t document, b top-level, s origin, s url, s text), and
// "call" (the same fields as "message"), sent with a reply: "reply" (ay text) or "failed".
// From the web view: "evaluate" (t document, s script) and "call-function" (t document, s name of a global
// function, as JSON texts of its arguments), run only while that document is its frame's current one.
// Document ids are random 64-bit numbers, never 0.
//
// window.ipc.call(text, onReply) is the reply route: the text goes to the web view as "call", and the
// reply's text is handed to onReply in the posting document (null when the route failed); if the
// document is gone by then, the reply is dropped.
#include <sys/random.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

WebKitWebExtension* extension = nullptr;
WebKitScriptWorld* private_world = nullptr;  // reads a document's origin out of its page's reach

struct FrameState {
  WebKitFrame* frame = nullptr;  // weak: the entry goes when the frame is finalised
  guint64 page = 0;
  guint64 document = 0;
  // The document's origin, read when it starts: a document keeps its origin for its whole life (only a
  // same-origin document.open() hands it another one, same origin), so calls need not read it again.
  std::string origin;
};
std::unordered_map<guint64, FrameState> frames;        // frame id -> its current document
std::unordered_map<guint64, guint64> document_frames;  // document -> frame id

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

// The document's origin as the engine serialises it ("null" when opaque), read in the private world.
std::string origin_of(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, private_world);
  std::string origin = "null";
  if (context != nullptr) {
    JSCValue* value = jsc_context_evaluate(context, "String(self.origin)", -1);
    if (value != nullptr && jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      origin = text;
      g_free(text);
    }
    if (value != nullptr) g_object_unref(value);
    g_object_unref(context);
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
  const FrameState state = found->second;
  frames.erase(found);
  if (state.document != 0) document_gone(state.page, state.document);
}

struct Poster {
  guint64 frame;
  guint64 document;
};

// window.ipc.postMessage of one document.
void post_message(const char* text, Poster* poster) {
  auto found = frames.find(poster->frame);
  if (text == nullptr || found == frames.end() || found->second.document != poster->document) return;
  WebKitFrame* frame = found->second.frame;
  send(found->second.page, "message",
       g_variant_new("(tbsss)", poster->document, gboolean(webkit_frame_is_main_frame(frame)),
                     found->second.origin.c_str(), uri_of(frame).c_str(), text));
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
    JSCValue* argument = nullptr;
    if (g_strcmp0(reply != nullptr ? webkit_user_message_get_name(reply) : nullptr, "reply") == 0 &&
        parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ay)"))) {
      GVariant* text = g_variant_get_child_value(parameters, 0);
      GBytes* bytes = g_variant_get_data_as_bytes(text);
      argument = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      g_variant_unref(text);
    } else {
      argument = jsc_value_new_null(context);
    }
    JSCValue* returned = jsc_value_function_call(call->on_reply, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
    if (returned != nullptr) g_object_unref(returned);
    g_object_unref(argument);
  }
  if (reply != nullptr) g_object_unref(reply);
  g_object_unref(call->on_reply);
}

// window.ipc.call of one document.
void call(const char* text, JSCValue* on_reply, Poster* poster) {
  auto found = frames.find(poster->frame);
  if (text == nullptr || on_reply == nullptr || !jsc_value_is_function(on_reply) || found == frames.end() ||
      found->second.document != poster->document) {
    return;
  }
  WebKitFrame* frame = found->second.frame;
  WebKitWebPage* page = webkit_web_extension_get_page(extension, found->second.page);
  if (page == nullptr) return;
  WebKitUserMessage* message = webkit_user_message_new(
      "call", g_variant_new("(tbsss)", poster->document, gboolean(webkit_frame_is_main_frame(frame)),
                            found->second.origin.c_str(), uri_of(frame).c_str(), text));
  auto* pending = new PendingCall{poster->frame, poster->document, JSC_VALUE(g_object_ref(on_reply))};
  webkit_web_page_send_message_to_view(page, message, nullptr, call_replied, pending);
}

void define_ipc(WebKitFrame* frame, guint64 frame_id, guint64 document) {
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (context == nullptr) return;
  JSCValue* function = jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message),
                                              new Poster{frame_id, document},
                                              [](gpointer p) { delete static_cast<Poster*>(p); }, G_TYPE_NONE, 1,
                                              G_TYPE_STRING);
  JSCValue* call_function = jsc_value_new_function(context, "call", G_CALLBACK(call), new Poster{frame_id, document},
                                                   [](gpointer p) { delete static_cast<Poster*>(p); }, G_TYPE_NONE,
                                                   2, G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* ipc = jsc_value_new_object(context, nullptr, nullptr);
  // Read-only, not enumerable, not configurable; the object itself is frozen (no page script has run yet,
  // so Object.freeze is the engine's own).
  jsc_value_object_define_property_data(ipc, "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE, function);
  jsc_value_object_define_property_data(ipc, "call", JSC_VALUE_PROPERTY_ENUMERABLE, call_function);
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
  g_object_unref(call_function);
  g_object_unref(function);
  g_object_unref(context);
}

// A new document in a frame (its window object was cleared), before any of its scripts run.
void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default()) return;
  const guint64 frame_id = webkit_frame_get_id(frame);
  const guint64 page_id = webkit_web_page_get_id(page);
  auto found = frames.find(frame_id);
  if (found == frames.end()) {
    found = frames.emplace(frame_id, FrameState{frame, page_id, 0}).first;
    g_object_weak_ref(G_OBJECT(frame), frame_finalised, GSIZE_TO_POINTER(frame_id));
  }
  if (found->second.document != 0) document_gone(found->second.page, found->second.document);
  const guint64 document = new_document_id();
  found->second = FrameState{frame, page_id, document, origin_of(frame)};
  document_frames[document] = frame_id;
  send(page_id, "document-started",
       g_variant_new("(tbss)", document, gboolean(webkit_frame_is_main_frame(frame)),
                     found->second.origin.c_str(), uri_of(frame).c_str()));
  define_ipc(frame, frame_id, document);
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

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* web_extension) {
  extension = web_extension;
  private_world = webkit_script_world_new_with_name("pellanova-private");
  g_signal_connect(web_extension, "page-created", G_CALLBACK(page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
