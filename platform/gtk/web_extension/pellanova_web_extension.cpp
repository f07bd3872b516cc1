// The Linux backend's web process extension, loaded by WebKitGTK into every web process of the shell's
// web views. It gives the shell what the engine's public UI-process API does not: each document of every
// frame (its id, its origin as the engine knows it), a window.ipc.postMessage that hands the posted text
// straight to native code (nothing a page can listen to, replace or intercept), and evaluation of a script
// in one addressed document only.
//
// Each page first offers the web view a channel of its own ("channel" (t id), a user message whose
// descriptor list holds the web view's end of a socket pair; platform/gtk/gtk_channel.hpp), answered
// "channel-taken" when the web view keeps it; the page's last user message, "channel-open" (t id), then
// tells the web view to read it, and everything between the two goes over it from then on, in one order.
// Until then (and for good when the web view does not take it, or the engine drops the offer), and for a
// message larger than a frame may be, the page goes on with user messages.
// Messages to the web view: "document-started" (t document, b top-level, s origin, s url),
// "document-gone" (t document), "message" (t document, b top-level, s origin, s url, ay text), and "call"
// (the same fields as "message"). As a user message a call is sent with a reply, "reply" (ay text) or
// "failed"; over the channel it is (t number, (the fields of "message")), answered by "reply" (t number,
// t document, ay text) or "failed" (t number, t document), which the web view sends the way it sends to
// that document.
// From the web view: "evaluate" (t document, s script), "call-function" (t document, s name of a global
// function, as JSON texts of its arguments) and "evaluate-with-bytes" (t document, s function expression,
// and bytes: the frame's attachment, or ay as a user message), run only while that document is its frame's
// current one.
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
// bridge scripts get what else they need (postMessage; the reply route: `replies` names the document's
// one reply handler, `call` sends a text with a number the caller chose to the web view as "call" (when the
// main loop is about to wait), and the reply's text is handed to the handler with that number in the posting
// document, null when the route failed, dropped if the document is gone by then; and a fetch no page code
// has touched) as an object defined on the window under a name drawn for the run (the initialization data)
// and deleted by the first bridge script before any page script runs. A call passes plain values only (a
// string and a number), so that no value of the engine's API is made or held for it. The fetch is bound
// once for a window, when its window object is first cleared (before any script can reach it), so a page
// that changed the window's globals before this document (a reused window) hands the bridge nothing of its
// own.
// Texts given to postMessage arrive whole (NULs included) or are refused (a lone surrogate has no UTF-8
// form).
#include <gio/gunixfdlist.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_channel.hpp"
#include "platform/gtk/gtk_owned.hpp"

namespace {

using pellanova::platform::gtk::add_ref;
using pellanova::platform::gtk::Channel;
using pellanova::platform::gtk::Connections;
using pellanova::platform::gtk::OwnedBytes;
using pellanova::platform::gtk::OwnedText;
using pellanova::platform::gtk::OwnedVariant;
using pellanova::platform::gtk::Ref;

// What was taken for a window when it was new, held while its frame shows it (a window the engine keeps
// for a new document keeps it too).
struct WindowHold {
  Ref<JSCContext> context;  // the page world's context of the window
  guint64 serial = 0;       // the window's number: natives name their window by it
  Ref<JSCValue> fetch;      // the bridge's fetch, bound to the window
  bool fetch_of_page_world = false;  // whether that fetch is the page world's own (else the bridge world's)
  Ref<JSCValue> well_formed;  // the private world's test of a text for lone surrogates
  // Values that native calls into the window's scripts return on every call (the test's true, a reply
  // handler's undefined), kept so that the engine finds their wrappers made: making and releasing one
  // takes the engine's lock each time.
  Ref<JSCValue> kept_true;
  Ref<JSCValue> kept_undefined;
};

struct FrameState {
  WebKitFrame* frame = nullptr;  // not held: the entry goes when the frame is finalised
  guint64 page = 0;
  guint64 document = 0;
  // The document's origin, read when it starts: a document keeps its origin for its whole life (only a
  // same-origin document.open() hands it another one, same origin), so calls need not read it again.
  std::string origin;
  WindowHold window;
  Ref<JSCValue> reply_handler;  // the document's handler of the reply route's replies, once it names one
};

// A call of the reply route waiting for its reply.
struct PendingCall {
  guint64 frame;
  guint64 document;
  guint number;  // the caller's, handed back with the reply
};

// What the extension keeps for a page: its handlers (disconnected with it) and its channel to the web
// view, with the calls sent over it that wait for their replies (by the channel's number of the call).
struct Page {
  explicit Page(WebKitWebPage* page) : signals(page) {}
  Connections signals;
  std::shared_ptr<Channel> channel;
  bool channel_open = false;  // the web view took the channel and reads it: messages go over it
  std::unordered_map<guint64, PendingCall> calls;
  guint64 calls_sent = 0;
};

// What the extension keeps. It lives as long as the web process: made once and never destroyed, as the
// engine may be gone at exit before anything held here could be released.
struct Extension {
  WebKitWebExtension* engine = nullptr;  // the engine's own, for the whole process
  Ref<WebKitScriptWorld> private_world;  // reads a document's origin and watches its frames' loads
  Ref<WebKitScriptWorld> bridge_world;   // the fetch the bridge scripts get
  std::string natives_name;              // where the bridge scripts find their natives (drawn for the run)
  Connections extension_signals;         // page-created
  Connections world_signals;             // window-object-cleared of the default script world
  std::unordered_map<guint64, Page> pages;
  std::unordered_map<guint64, FrameState> frames;        // frame id -> its current document
  std::unordered_map<guint64, guint64> document_frames;  // document -> frame id
  guint64 windows_seen = 0;
};
Extension& extension = *new Extension;

// A random 64-bit number, never 0: a document's id, a channel's.
guint64 new_random_id() {
  guint64 id = 0;
  while (id == 0) {
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = g_get_monotonic_time();
  }
  return id;
}

// The page's channel, once the web view reads it.
Channel* channel_of(guint64 page_id) {
  auto found = extension.pages.find(page_id);
  if (found == extension.pages.end()) return nullptr;
  const Page& page = found->second;
  return page.channel_open && page.channel && page.channel->is_open() ? page.channel.get() : nullptr;
}

// Sends over the page's channel; as a user message when the page has none (or the message is larger than
// a frame may be).
void send(guint64 page_id, const char* name, GVariant* parameters) {
  const OwnedVariant owned(g_variant_ref_sink(parameters));
  if (Channel* channel = channel_of(page_id); channel != nullptr && channel->send(name, owned.get())) return;
  // The message takes its own reference of the parameters; sending takes the message's.
  WebKitUserMessage* message = webkit_user_message_new(name, owned.get());
  WebKitWebPage* page = webkit_web_extension_get_page(extension.engine, page_id);
  if (page == nullptr) {
    const Ref<WebKitUserMessage> unsent(WEBKIT_USER_MESSAGE(g_object_ref_sink(message)));
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

// Evaluates `script` in the frame's window in `world` (null when it cannot).
Ref<JSCValue> evaluate_in(WebKitFrame* frame, WebKitScriptWorld* world, const char* script) {
  const Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return {};
  Ref<JSCValue> value(jsc_context_evaluate(context.get(), script, -1));
  jsc_context_clear_exception(context.get());
  return value;
}

// The document's origin as the engine serialises it ("null" when opaque), read in the private world.
std::string origin_of(WebKitFrame* frame) {
  const Ref<JSCValue> value = evaluate_in(frame, extension.private_world.get(), "String(self.origin)");
  if (!value || !jsc_value_is_string(value.get())) return "null";
  const OwnedText text(jsc_value_to_string(value.get()));
  return text.get();
}

std::string uri_of(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  return uri != nullptr ? uri : "";
}

void document_gone(guint64 page, guint64 document) {
  extension.document_frames.erase(document);
  send(page, "document-gone", g_variant_new("(t)", document));
}

void frame_finalised(gpointer data, GObject*) {
  const guint64 frame_id = GPOINTER_TO_SIZE(data);
  auto found = extension.frames.find(frame_id);
  if (found == extension.frames.end()) return;
  const FrameState state = std::move(found->second);  // what the window holds goes after the document's end
  extension.frames.erase(found);
  if (state.document != 0) document_gone(state.page, state.document);
}

// The frame's state; made (and watched for its end) the first time the frame is seen.
FrameState& state_of(WebKitFrame* frame, guint64 page_id) {
  const guint64 frame_id = webkit_frame_get_id(frame);
  auto found = extension.frames.find(frame_id);
  if (found == extension.frames.end()) {
    found = extension.frames.emplace(frame_id, FrameState{frame, page_id}).first;
    g_object_weak_ref(G_OBJECT(frame), frame_finalised, GSIZE_TO_POINTER(frame_id));
  }
  return found->second;
}

// The frame's next document, shown in `window`: the previous one ends. Returns whether the window is the
// one the previous document had (a window the engine kept).
bool start_document(FrameState& state, JSCContext* window) {
  const bool same_window = state.window.context.get() == window;
  if (state.document != 0) document_gone(state.page, state.document);
  state.reply_handler.reset();
  if (!same_window) {
    state.window = WindowHold{};  // what was taken for the previous window goes
    state.window.context = add_ref(window);
    state.window.serial = ++extension.windows_seen;
    state.window.well_formed =
        evaluate_in(state.frame, extension.private_world.get(), "(function (text) { return text.isWellFormed(); })");
    if (state.window.well_formed) {
      state.window.kept_true.reset(jsc_value_new_boolean(jsc_value_get_context(state.window.well_formed.get()), TRUE));
    }
    state.window.kept_undefined.reset(jsc_value_new_undefined(window));
  }
  state.document = new_random_id();
  state.origin = origin_of(state.frame);
  extension.document_frames[state.document] = webkit_frame_get_id(state.frame);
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
  auto found = extension.frames.find(poster->frame);
  if (found == extension.frames.end()) return nullptr;
  FrameState& state = found->second;
  return state.window.serial == poster->window_serial && state.document != 0 ? &state : nullptr;
}

// The whole UTF-8 text of a string the page passed (NULs included), or null after throwing a TypeError in
// the caller: a value that is not a string, or a string with a lone surrogate (it has no UTF-8 form), is
// refused rather than cut or changed.
OwnedBytes page_text(const FrameState& state, JSCValue* value) {
  bool whole = jsc_value_is_string(value) && state.window.well_formed;
  if (whole) {
    const Ref<JSCValue> answer(
        jsc_value_function_call(state.window.well_formed.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
    whole = answer && jsc_value_is_boolean(answer.get()) && jsc_value_to_boolean(answer.get());
  }
  if (!whole) {
    jsc_context_throw_with_name(jsc_value_get_context(value), "TypeError",
                                "the text must be a string of whole Unicode characters");
    return {};
  }
  return OwnedBytes(jsc_value_to_string_as_bytes(value));
}

// The parameters of "message" and "call": the document, whether it is the top-level one, its origin and
// address, and the text.
GVariant* posted(const FrameState& state, const OwnedBytes& text) {
  GVariant* bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text.get(), TRUE);
  return g_variant_new("(tbss@ay)", state.document, gboolean(webkit_frame_is_main_frame(state.frame)),
                       state.origin.c_str(), uri_of(state.frame).c_str(), bytes);
}

// postMessage of a window.
void post_message(JSCValue* text, Poster* poster) {
  FrameState* state = poster_state(poster);
  if (state == nullptr) return;
  const OwnedBytes bytes = page_text(*state, text);
  if (!bytes) return;
  send(state->page, "message", posted(*state, bytes));
}

// Hands the reply's text (an "ay", or null when the route failed) to the document's reply handler if the
// document is still its frame's current one.
void hand_reply(const PendingCall* call, GVariant* text) {
  auto found = extension.frames.find(call->frame);
  if (found == extension.frames.end() || found->second.document != call->document) return;
  JSCValue* handler = found->second.reply_handler.get();
  if (handler == nullptr) return;
  JSCContext* context = jsc_value_get_context(handler);
  Ref<JSCValue> returned;
  if (text != nullptr) {
    gsize length = 0;
    const auto* chars = static_cast<const char*>(g_variant_get_fixed_array(text, &length, 1));
    if (length == 0 || std::memchr(chars, 0, length) == nullptr) {
      // A text without NUL (every JSON text) goes as a plain string: no wrapper to make and release.
      const std::string whole(chars != nullptr ? chars : "", length);
      returned.reset(
          jsc_value_function_call(handler, G_TYPE_UINT, call->number, G_TYPE_STRING, whole.c_str(), G_TYPE_NONE));
    } else {
      const OwnedBytes bytes(g_variant_get_data_as_bytes(text));
      const Ref<JSCValue> argument(jsc_value_new_string_from_bytes(context, bytes.get()));
      returned.reset(
          jsc_value_function_call(handler, G_TYPE_UINT, call->number, JSC_TYPE_VALUE, argument.get(), G_TYPE_NONE));
    }
  } else {
    const Ref<JSCValue> argument(jsc_value_new_null(context));
    returned.reset(
        jsc_value_function_call(handler, G_TYPE_UINT, call->number, JSC_TYPE_VALUE, argument.get(), G_TYPE_NONE));
  }
}

// The reply of a call sent as a user message: "reply" (ay text) or "failed".
void call_replied(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  const Ref<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (g_strcmp0(reply ? webkit_user_message_get_name(reply.get()) : nullptr, "reply") == 0 && parameters != nullptr &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ay)"))) {
    const OwnedVariant text(g_variant_get_child_value(parameters, 0));
    hand_reply(call.get(), text.get());
  } else {
    hand_reply(call.get(), nullptr);
  }
}

// The reply of a call sent over the page's channel: "reply" (t call, t document, ay text) or "failed"
// (t call, t document). It comes back the way the web view sends to that document (over the channel, or
// as a user message for a document it learnt of that way), and only to the document that made the call.
void channel_replied(Page& page, std::string_view name, GVariant* parameters) {
  guint64 number = 0;
  guint64 document = 0;
  if (name == "reply" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ttay)"))) {
    g_variant_get_child(parameters, 0, "t", &number);
    g_variant_get_child(parameters, 1, "t", &document);
  } else if (name == "failed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tt)"))) {
    g_variant_get(parameters, "(tt)", &number, &document);
  } else {
    return;
  }
  auto found = page.calls.find(number);
  if (found == page.calls.end() || found->second.document != document) return;
  const PendingCall call = found->second;
  page.calls.erase(found);
  if (name == "reply") {
    const OwnedVariant text(g_variant_get_child_value(parameters, 2));
    hand_reply(&call, text.get());
  } else {
    hand_reply(&call, nullptr);
  }
}

// replies of a document's bridge: names the document's reply handler, once.
void replies(JSCValue* handler, Poster* poster) {
  FrameState* state = poster_state(poster);
  if (state == nullptr || state->reply_handler || handler == nullptr || !jsc_value_is_function(handler)) return;
  state->reply_handler = add_ref(handler);
}

// Calls of the reply route wait in order until the main loop is about to wait: they are sent just before
// its poll would sleep, or at the start of its next turn at the latest (a page that keeps the loop busy).
// Sending wakes the web view's side at once: sent in the middle of the turn, a call would wake it while
// the rest of the turn (the script unwinding, the previous reply's clean-up, the engine's own work) still
// runs, and on a machine with few cores that interrupts it, more than once a call. Sent together, the
// calls of a turn also cost one wake-up. Over a page's channel a call waits in the channel (held, behind
// nothing but earlier messages); as a user message, in this queue.
struct QueuedCall {
  WebKitUserMessage* message;  // owned (a reference of its own)
  PendingCall* pending;        // owned until sent, then call_replied's
};
std::vector<QueuedCall>& queued_calls = *new std::vector<QueuedCall>;
std::vector<guint64>& pages_holding_calls = *new std::vector<guint64>;

bool calls_queued() { return !queued_calls.empty() || !pages_holding_calls.empty(); }

void send_queued_calls() {
  for (const guint64 page_id : std::exchange(pages_holding_calls, {})) {
    if (Channel* channel = channel_of(page_id)) channel->flush();
  }
  if (queued_calls.empty()) return;
  std::vector<QueuedCall> calls;
  calls.swap(queued_calls);
  for (QueuedCall& queued : calls) {
    const Ref<WebKitUserMessage> message(queued.message);
    std::unique_ptr<PendingCall> pending(queued.pending);
    // A call whose document ended meanwhile is not sent: its reply would be dropped.
    auto found = extension.frames.find(pending->frame);
    if (found == extension.frames.end() || found->second.document != pending->document) continue;
    WebKitWebPage* page = webkit_web_extension_get_page(extension.engine, found->second.page);
    if (page == nullptr) continue;
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, call_replied, pending.release());
  }
}

// The main context's poll before the extension's (the engine's, or GLib's own).
GPollFunc engine_poll = nullptr;
bool calls_waited_a_turn = false;  // calls were queued when the loop's turn began, and are not sent yet

// The main context's poll: the queued calls go just before a poll that may sleep. Sending runs nothing of
// the main context (the engine hands the message to its IPC thread), so what the loop is about to poll
// for stays as it was worked out.
gint send_then_poll(GPollFD* fds, guint count, gint timeout) {
  if (timeout != 0) {
    send_queued_calls();
    calls_waited_a_turn = false;
  }
  return engine_poll(fds, count, timeout);
}

// The prepare of a source of the highest priority, which the loop prepares first in every turn: calls that
// have waited a whole turn (the loop never about to sleep) go now.
gboolean send_after_a_turn(GSource*, gint* timeout) {
  *timeout = -1;
  if (calls_waited_a_turn) send_queued_calls();
  calls_waited_a_turn = calls_queued();
  return FALSE;
}

gboolean never_dispatched(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

void watch_queued_calls() {
  static GSourceFuncs functions = {send_after_a_turn, nullptr, never_dispatched, nullptr, nullptr, nullptr};
  GSource* source = g_source_new(&functions, sizeof(GSource));
  g_source_set_priority(source, G_MININT);
  g_source_set_name(source, "pellanova queued calls");
  g_source_attach(source, nullptr);
  g_source_unref(source);
  engine_poll = g_main_context_get_poll_func(nullptr);
  g_main_context_set_poll_func(nullptr, send_then_poll);
}

// call of a document's bridge: the reply route. The text is a JSON text the bridge wrote (JSON.stringify
// writes no lone surrogate and no NUL), taken as UTF-8 by the engine's binding.
void call(const char* text, guint number, Poster* poster) {
  FrameState* state = poster_state(poster);
  if (state == nullptr || !state->reply_handler || text == nullptr) return;
  const OwnedBytes bytes(g_bytes_new(text, std::strlen(text)));
  if (Channel* channel = channel_of(state->page)) {
    Page& entry = extension.pages.find(state->page)->second;
    const guint64 sent = entry.calls_sent + 1;
    if (channel->send("call", g_variant_new("(t@(tbssay))", sent, posted(*state, bytes)), true)) {
      entry.calls_sent = sent;
      entry.calls.emplace(sent, PendingCall{poster->frame, state->document, number});
      if (std::find(pages_holding_calls.begin(), pages_holding_calls.end(), state->page) == pages_holding_calls.end()) {
        pages_holding_calls.push_back(state->page);
      }
      return;
    }
  }
  WebKitUserMessage* message = webkit_user_message_new("call", posted(*state, bytes));
  g_object_ref_sink(message);
  queued_calls.push_back({message, new PendingCall{poster->frame, state->document, number}});
}

// A native of the window, bound to `poster`, taking values of `parameters` (by default one value of any
// kind).
Ref<JSCValue> native_function(JSCContext* context, const char* name, GCallback callback, const Poster& poster,
                              std::initializer_list<GType> parameters = {JSC_TYPE_VALUE}) {
  auto* data = new Poster(poster);  // the function's, freed with it
  const GDestroyNotify free_data = [](gpointer p) { delete static_cast<Poster*>(p); };
  std::vector<GType> types(parameters);
  return Ref<JSCValue>(jsc_value_new_functionv(context, name, callback, data, free_data, G_TYPE_NONE,
                                               guint(types.size()), types.data()));
}

// window.ipc of a new window: a frozen object whose only member is postMessage.
void define_ipc(JSCContext* context, const Poster& poster) {
  const Ref<JSCValue> function = native_function(context, "postMessage", G_CALLBACK(post_message), poster);
  const Ref<JSCValue> ipc(jsc_value_new_object(context, nullptr, nullptr));
  // Read-only, not enumerable, not configurable; the object itself is frozen (no script has run in the
  // window yet, so Object.freeze is the engine's own).
  jsc_value_object_define_property_data(ipc.get(), "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE, function.get());
  const Ref<JSCValue> freeze(jsc_context_evaluate(context, "Object.freeze", -1));
  if (freeze && jsc_value_is_function(freeze.get())) {
    const Ref<JSCValue> frozen(jsc_value_function_call(freeze.get(), JSC_TYPE_VALUE, ipc.get(), G_TYPE_NONE));
  }
  const Ref<JSCValue> global(jsc_context_get_global_object(context));
  jsc_value_object_define_property_data(global.get(), "ipc", JSC_VALUE_PROPERTY_ENUMERABLE, ipc.get());
}

// The new document's natives, for its bridge scripts to take (and delete) before any page script runs.
// The fetch is the window's own, bound when its window object is cleared for the first time: before that
// no script can have reached the window. A window seen before that (it showed a document that runs no
// script, whose globals another document may have changed) gets the fetch of the bridge's own script
// world instead, which no page reaches (it is not held to the page's content security policy, so the
// bridge takes it only then). `fetchOfPageWorld` says which: the values the page world's fetch makes are
// the page's own, the bridge world's are copied before any page code gets them.
void hand_over(JSCContext* context, FrameState& state, const Poster& poster, bool new_window) {
  if (extension.natives_name.empty()) return;
  if (!state.window.fetch) {
    WebKitScriptWorld* world = new_window ? webkit_script_world_get_default() : extension.bridge_world.get();
    state.window.fetch = evaluate_in(state.frame, world, "fetch.bind(window)");
    state.window.fetch_of_page_world = new_window;
  }
  const Ref<JSCValue> natives(jsc_value_new_object(context, nullptr, nullptr));
  const Ref<JSCValue> post = native_function(context, "postMessage", G_CALLBACK(post_message), poster);
  const Ref<JSCValue> reply_handler = native_function(context, "replies", G_CALLBACK(replies), poster);
  const Ref<JSCValue> reply_route =
      native_function(context, "call", G_CALLBACK(call), poster, {G_TYPE_STRING, G_TYPE_UINT});
  jsc_value_object_define_property_data(natives.get(), "post", JSC_VALUE_PROPERTY_ENUMERABLE, post.get());
  jsc_value_object_define_property_data(natives.get(), "replies", JSC_VALUE_PROPERTY_ENUMERABLE, reply_handler.get());
  jsc_value_object_define_property_data(natives.get(), "call", JSC_VALUE_PROPERTY_ENUMERABLE, reply_route.get());
  if (state.window.fetch && jsc_value_is_function(state.window.fetch.get())) {
    jsc_value_object_define_property_data(natives.get(), "fetch", JSC_VALUE_PROPERTY_ENUMERABLE,
                                          state.window.fetch.get());
    const Ref<JSCValue> page_world(jsc_value_new_boolean(context, state.window.fetch_of_page_world));
    jsc_value_object_define_property_data(natives.get(), "fetchOfPageWorld", JSC_VALUE_PROPERTY_ENUMERABLE,
                                          page_world.get());
  }
  const Ref<JSCValue> global(jsc_context_get_global_object(context));
  jsc_value_object_define_property_data(global.get(), extension.natives_name.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        natives.get());
  jsc_context_clear_exception(context);
}

// Every frame of the page that shows a window the extension has not seen holds a document that cleared
// no window object (it runs no script): it starts now, and the frame's previous document ends.
void check_frames(guint64 page_id) {
  std::vector<guint64> ids;  // asking for a window may clear one, which changes the table
  for (const auto& [frame_id, state] : extension.frames) {
    if (state.page == page_id) ids.push_back(frame_id);
  }
  for (const guint64 frame_id : ids) {
    auto found = extension.frames.find(frame_id);
    if (found == extension.frames.end()) continue;
    const Ref<JSCContext> window(webkit_frame_get_js_context(found->second.frame));
    if (!window) continue;
    found = extension.frames.find(frame_id);
    if (found != extension.frames.end() && window.get() != found->second.window.context.get()) {
      start_document(found->second, window.get());
    }
  }
}

void frame_loaded(gpointer page) { check_frames(GPOINTER_TO_SIZE(page)); }

// Watches, from the private world, the loads of the document's frames.
void watch_frames(WebKitFrame* frame, guint64 page_id) {
  const Ref<JSCValue> install = evaluate_in(
      frame, extension.private_world.get(),
      "(function (loaded) { document.addEventListener('load', function (event) {"
      " const name = event.target && event.target.localName;"
      " if (name === 'iframe' || name === 'frame' || name === 'object' || name === 'embed') loaded(); }, true); })");
  if (!install || !jsc_value_is_function(install.get())) return;
  const Ref<JSCValue> loaded(jsc_value_new_function(jsc_value_get_context(install.get()), nullptr,
                                                    G_CALLBACK(frame_loaded), GSIZE_TO_POINTER(page_id), nullptr,
                                                    G_TYPE_NONE, 0));
  const Ref<JSCValue> returned(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, loaded.get(), G_TYPE_NONE));
}

// A new document in a frame (its window object was cleared), before any of its scripts run.
void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default()) return;
  const guint64 page_id = webkit_web_page_get_id(page);
  const Ref<JSCContext> context(webkit_frame_get_js_context(frame));
  if (!context) return;
  FrameState& state = state_of(frame, page_id);
  const bool same_window = start_document(state, context.get());
  const Poster poster{webkit_frame_get_id(frame), state.window.serial};
  // A window kept for the new document has its window.ipc already (bound to the frame and the window).
  if (!same_window) define_ipc(context.get(), poster);
  hand_over(context.get(), state, poster, !same_window);
  watch_frames(frame, page_id);
}

// The script context of the document, if it is still its frame's current one.
Ref<JSCContext> context_of(guint64 document) {
  auto frame_id = extension.document_frames.find(document);
  if (frame_id == extension.document_frames.end()) return {};
  auto state = extension.frames.find(frame_id->second);
  if (state == extension.frames.end() || state->second.document != document) return {};
  return Ref<JSCContext>(webkit_frame_get_js_context(state->second.frame));
}

// Calls the document's global function `name` with the values of the JSON texts; nothing when it is not a
// function or a text does not parse.
void call_function(JSCContext* context, const char* name, GVariant* arguments) {
  const Ref<JSCValue> function(jsc_context_get_value(context, name));
  if (!function || !jsc_value_is_function(function.get())) return;
  const gsize count = g_variant_n_children(arguments);
  std::vector<Ref<JSCValue>> values;
  std::vector<JSCValue*> passed;
  for (gsize i = 0; i < count; ++i) {
    const char* text = nullptr;
    g_variant_get_child(arguments, i, "&s", &text);
    Ref<JSCValue> value(jsc_value_new_from_json(context, text));
    if (!value) return;
    passed.push_back(value.get());
    values.push_back(std::move(value));
  }
  const Ref<JSCValue> result(jsc_value_function_callv(function.get(), guint(count), passed.data()));
}

// Evaluates `function` (the text of a function expression) in the document, if it is still its frame's
// current one, and calls it with an ArrayBuffer of the document holding `bytes`. The buffer is the
// engine's own, the bytes copied in: the engine's web process refuses array buffers over other memory.
void evaluate_with_bytes(guint64 document, const char* function, const void* bytes, gsize size) {
  const Ref<JSCContext> context = context_of(document);
  if (!context) return;
  const Ref<JSCValue> callee(jsc_context_evaluate(context.get(), function, -1));
  jsc_context_clear_exception(context.get());
  if (!callee || !jsc_value_is_function(callee.get())) return;
  const Ref<JSCValue> array(jsc_value_new_typed_array(context.get(), JSC_TYPED_ARRAY_UINT8, size));
  gsize length = 0;
  void* into = array ? jsc_value_typed_array_get_data(array.get(), &length) : nullptr;
  if (into == nullptr && size > 0) return;
  if (size > 0) std::memcpy(into, bytes, size);
  const Ref<JSCValue> buffer(jsc_value_typed_array_get_buffer(array.get()));
  if (!buffer) return;
  const Ref<JSCValue> result(jsc_value_function_call(callee.get(), JSC_TYPE_VALUE, buffer.get(), G_TYPE_NONE));
}

// What the web view sends, over the channel or as a user message: false for what is not known. Over the
// channel the bytes of "evaluate-with-bytes" (t document, s function) are its attachment; as a user message
// they are its third parameter (ay).
bool from_view(std::string_view name, GVariant* parameters, GBytes* attachment = nullptr) {
  if (name == "evaluate-with-bytes") {
    guint64 document = 0;
    const char* function = nullptr;
    if (attachment != nullptr && parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) {
      g_variant_get(parameters, "(t&s)", &document, &function);
      gsize length = 0;
      const void* data = g_bytes_get_data(attachment, &length);
      evaluate_with_bytes(document, function, data, length);
    } else if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tsay)"))) {
      g_variant_get_child(parameters, 0, "t", &document);
      g_variant_get_child(parameters, 1, "&s", &function);
      const OwnedVariant bytes(g_variant_get_child_value(parameters, 2));
      gsize length = 0;
      const void* data = g_variant_get_fixed_array(bytes.get(), &length, 1);
      evaluate_with_bytes(document, function, data, length);
    }
    return true;
  }
  if (name == "evaluate") {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) return true;
    guint64 document = 0;
    const char* script = nullptr;
    g_variant_get(parameters, "(t&s)", &document, &script);
    if (const Ref<JSCContext> context = context_of(document)) {
      const Ref<JSCValue> result(jsc_context_evaluate(context.get(), script, -1));
    }
    return true;
  }
  if (name == "call-function") {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tsas)"))) return true;
    guint64 document = 0;
    const char* function = nullptr;
    GVariant* arguments = nullptr;
    g_variant_get(parameters, "(t&s@as)", &document, &function, &arguments);
    const OwnedVariant owned_arguments(arguments);
    if (const Ref<JSCContext> context = context_of(document)) call_function(context.get(), function, arguments);
    return true;
  }
  return false;
}

// What the web view sent to a page, over its channel or as a user message: messages for its documents,
// and the replies of the calls sent over its channel.
void page_received(guint64 page_id, std::string_view name, GVariant* parameters, GBytes* attachment) {
  if (from_view(name, parameters, attachment) || parameters == nullptr) return;
  auto found = extension.pages.find(page_id);
  if (found != extension.pages.end()) channel_replied(found->second, name, parameters);
}

gboolean user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (name == nullptr) return FALSE;
  page_received(webkit_web_page_get_id(page), name, webkit_user_message_get_parameters(message), nullptr);
  return TRUE;
}

// The page's channel closed (the web view let go of it): its calls waiting for replies fail, and what the
// page sends later goes as user messages.
void channel_closed(guint64 page_id) {
  auto found = extension.pages.find(page_id);
  if (found == extension.pages.end()) return;
  found->second.channel.reset();
  found->second.channel_open = false;
  const auto calls = std::exchange(found->second.calls, {});
  for (const auto& [number, call] : calls) hand_reply(&call, nullptr);
}

// The web view answered the page's "channel": "channel-taken" when it keeps it. The page's last user
// message ("channel-open", with the channel's id) then tells it to read the channel, where everything
// goes after it: so the web view receives all in the order it was sent. Any other answer, or none (the
// engine drops a page's messages while its load is provisional in a new web process), leaves the page on
// user messages.
void channel_answered(GObject* source, GAsyncResult* result, gpointer data) {
  const guint64 page_id = GPOINTER_TO_SIZE(data);
  const Ref<WebKitUserMessage> answer(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
  auto found = extension.pages.find(page_id);
  if (found == extension.pages.end() || !found->second.channel) return;
  Page& page = found->second;
  GVariant* parameters = answer ? webkit_user_message_get_parameters(answer.get()) : nullptr;
  if (g_strcmp0(answer ? webkit_user_message_get_name(answer.get()) : nullptr, "channel-taken") != 0 ||
      parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
    page.channel.reset();
    return;
  }
  send_queued_calls();  // calls queued as user messages go before the channel's first message
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(source),
                                       webkit_user_message_new("channel-open", parameters),
                                       nullptr, nullptr, nullptr);
  page.channel_open = true;
}

// Makes the page's channel and offers the web view its end ("channel": t the channel's id, and the
// descriptor); until the web view takes it, the page's messages go as user messages.
void open_channel(WebKitWebPage* page, Page& entry) {
  const auto [own_end, view_end] = Channel::make_pair();
  if (own_end < 0) return;
  const Ref<GUnixFDList> descriptors(g_unix_fd_list_new());
  const bool handed = g_unix_fd_list_append(descriptors.get(), view_end, nullptr) >= 0;
  close(view_end);  // the list holds a copy
  if (!handed) {
    close(own_end);
    return;
  }
  const guint64 page_id = webkit_web_page_get_id(page);
  const guint64 id = new_random_id();
  entry.channel = Channel::open(
      own_end,
      [page_id](Channel&, std::string_view name, GVariant* parameters, GBytes* attachment) {
        page_received(page_id, name, parameters, attachment);
      },
      [page_id](Channel&) { channel_closed(page_id); });
  entry.channel->start();
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new_with_fd_list("channel", g_variant_new("(t)", id), descriptors.get()), nullptr,
      channel_answered, GSIZE_TO_POINTER(page_id));
}

// The main frame's document loaded: a document there that runs no script is found now.
void document_loaded(WebKitWebPage* page, gpointer) { check_frames(webkit_web_page_get_id(page)); }

void page_finalised(gpointer page_id, GObject*) { extension.pages.erase(GPOINTER_TO_SIZE(page_id)); }

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  const guint64 page_id = webkit_web_page_get_id(page);
  // The handlers' weak pointer to the page is cleared before the entry goes (weak references are told in
  // the order they were taken), so nothing is disconnected from the page as it ends. The channel closes
  // with the entry.
  Page& entry = extension.pages.try_emplace(page_id, page).first->second;
  entry.signals.connect("user-message-received", user_message, nullptr);
  entry.signals.connect("document-loaded", document_loaded, nullptr);
  g_object_weak_ref(G_OBJECT(page), page_finalised, GSIZE_TO_POINTER(page_id));
  open_channel(page, entry);
}

}  // namespace

// The initialization data is the name under which documents' bridge scripts find their natives.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                                GVariant* data) {
  extension.engine = web_extension;
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
    extension.natives_name = g_variant_get_string(data, nullptr);
  }
  extension.private_world.reset(webkit_script_world_new_with_name("pellanova-private"));
  extension.bridge_world.reset(webkit_script_world_new_with_name("pellanova-bridge"));
  extension.extension_signals.attach(web_extension);
  extension.extension_signals.connect("page-created", page_created, nullptr);
  extension.world_signals.attach(webkit_script_world_get_default());
  extension.world_signals.connect("window-object-cleared", window_object_cleared, nullptr);
  watch_queued_calls();
}
