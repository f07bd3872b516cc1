// A WebKitGTK web view filling its window: engine contexts per data folder, custom schemes answered
// through the seam, posted messages, document-start scripts and file drops.
#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/gtk/gtk_channel.hpp"
#include "platform/gtk/gtk_internal.hpp"

namespace pellanova::platform::gtk {

namespace {

constexpr const char* kWebViewKey = "pellanova-webview";
constexpr const char* kIncognitoKey = "\x01incognito";

// A request's body, to one byte past the most the shell takes.
std::vector<std::uint8_t> read_all(GInputStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  std::uint8_t chunk[16384];
  while (bytes.size() <= platform::kSchemeBodyLimit) {
    gsize read = 0;
    const gsize wanted = std::min<std::size_t>(sizeof chunk, platform::kSchemeBodyLimit + 1 - bytes.size());
    if (!g_input_stream_read_all(stream, chunk, wanted, &read, nullptr, nullptr)) break;
    bytes.insert(bytes.end(), chunk, chunk + read);
    if (read < wanted) break;
  }
  return bytes;
}

// GBytes over the memory of `container` (a string or a vector of bytes), which it takes over: no copy.
template <class Container>
OwnedBytes bytes_taking(Container container) {
  auto* owned = new Container(std::move(container));
  return OwnedBytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Container*>(p); }, owned));
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse& response) {
  const OwnedBytes bytes = bytes_taking(std::move(response.body));
  const Ref<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const Ref<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(answer.get(), guint(response.status), soup_status_get_phrase(guint(response.status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // The content type goes into the headers themselves too: the page reads it from there.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Fails a request at the network level: the page's fetch rejects.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  const OwnedError error(g_error_new_literal(G_IO_ERROR, code, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// A scheme request waiting for its answer; holds the engine's request until then.
std::atomic<std::size_t> open_requests{0};

struct PendingRequest {
  Ref<WebKitURISchemeRequest> request;
  EventLoop* loop;
  PendingRequest(WebKitURISchemeRequest* r, EventLoop* l) : request(add_ref(r)), loop(l) {
    open_requests.fetch_add(1, std::memory_order_relaxed);
  }
  ~PendingRequest() {
    open_requests.fetch_sub(1, std::memory_order_relaxed);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
};

// Fails a request that will not be answered (its responder was released unanswered): the page's fetch
// rejects as on a network error. Main thread.
void fail_unanswered(WebKitURISchemeRequest* request) { finish_with_error(request, G_IO_ERROR_CANCELLED, "no answer"); }

// The one-shot responder handed through the seam. Completes on the main thread whatever thread calls it;
// released without an answer, it fails the request (the portable code holds it to keep it open).
class Responder {
 public:
  explicit Responder(std::unique_ptr<PendingRequest> pending) : pending_(std::move(pending)) {}
  Responder(Responder&&) = default;
  Responder& operator=(Responder&&) = default;
  ~Responder() {
    if (!pending_) return;
    EventLoop* loop = pending_->loop;
    loop->post([pending = std::move(pending_)] { fail_unanswered(pending->request.get()); });
  }
  void operator()(SchemeResponse response) { complete(std::move(response)); }

 private:
  void complete(SchemeResponse response) {
    if (!pending_) return;
    // Answered on the main thread (a command answered at once): finished now, not a loop iteration later.
    if (g_main_context_is_owner(g_main_context_default())) {
      const std::unique_ptr<PendingRequest> pending = std::move(pending_);
      finish_request(pending->request.get(), response);
      return;
    }
    EventLoop* loop = pending_->loop;
    loop->post([pending = std::move(pending_), response = std::move(response)]() mutable {
      finish_request(pending->request.get(), response);
    });
  }
  std::unique_ptr<PendingRequest> pending_;
};

// The replier of a call of the reply route: replies on the main loop whatever thread calls it; released
// without a reply, it replies "failed" (the page's bridge sends the call another way). A call came as a
// user message (the reply is that message's) or over a page's channel with its number there; then the
// reply, with that number and the calling document, goes the way the web view sends to the document: over
// that channel (while the web view keeps it), or as a user message to the view's page.
class Replier {
 public:
  Replier(WebKitUserMessage* message, EventLoop* loop) : to_(new To{add_ref(message), {}, {}, 0, 0}), loop_(loop) {}
  Replier(std::weak_ptr<Channel> channel, WebKitWebView* view, guint64 call, guint64 document, EventLoop* loop)
      : to_(new To{{}, std::move(channel), {}, call, document}), loop_(loop) {
    if (view != nullptr) g_weak_ref_init(&to_->view, view);
  }
  Replier(Replier&&) = default;
  Replier& operator=(Replier&&) = default;
  ~Replier() {
    if (to_) answer(std::nullopt);
  }
  void operator()(std::string text) {
    if (to_) answer(std::move(text));
  }

 private:
  struct To {
    Ref<WebKitUserMessage> message;
    std::weak_ptr<Channel> channel;
    GWeakRef view;  // the web view, when the reply goes as a user message
    guint64 call;
    guint64 document;
    ~To() { g_weak_ref_clear(&view); }
  };

  void answer(std::optional<std::string> text) {
    // Replied on the main thread (a command answered at once): sent now, not a loop iteration later.
    if (g_main_context_is_owner(g_main_context_default())) return send(*std::exchange(to_, nullptr), std::move(text));
    loop_->post([to = std::move(to_), text = std::move(text)]() mutable { send(*to, std::move(text)); });
  }

  // Main thread.
  static void send(To& to, std::optional<std::string> text) {
    GVariant* bytes = nullptr;  // floating until a message takes it
    if (text) bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes_taking(std::move(*text)).get(), TRUE);
    const char* name = bytes != nullptr ? "reply" : "failed";
    if (to.message) {
      // The new message is floating: sunk, it is this reference.
      const Ref<WebKitUserMessage> reply(WEBKIT_USER_MESSAGE(g_object_ref_sink(
          webkit_user_message_new(name, bytes != nullptr ? g_variant_new("(@ay)", bytes) : nullptr))));
      webkit_user_message_send_reply(to.message.get(), reply.get());
      return;
    }
    GVariant* parameters = bytes != nullptr ? g_variant_new("(tt@ay)", to.call, to.document, bytes)
                                            : g_variant_new("(tt)", to.call, to.document);
    const OwnedVariant owned(g_variant_ref_sink(parameters));
    if (const std::shared_ptr<Channel> channel = to.channel.lock()) {
      channel->send(name, owned.get());
    } else if (const Ref<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&to.view))); view) {
      webkit_web_view_send_message_to_page(view.get(), webkit_user_message_new(name, owned.get()), nullptr, nullptr,
                                           nullptr);
    }
  }

  std::unique_ptr<To> to_;  // null once answered
  EventLoop* loop_;
};

class GtkShellWebView;

void on_scheme_request(WebKitURISchemeRequest* request, gpointer platform);

}  // namespace

// ---- the web view ----

namespace {

class GtkShellWebView final : public WebView {
 public:
  GtkShellWebView(GtkPlatform& platform, GtkShellWindow& window, WebKitWebContext* context,
                  const WebViewOptions& options, WebViewEvents& events)
      : platform_(platform), events_(events), schemes_(options.custom_schemes.begin(), options.custom_schemes.end()) {
    content_.reset(webkit_user_content_manager_new());
    for (const auto& source : options.document_start_scripts) {
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_.get(), script);
      webkit_user_script_unref(script);
    }

    const Ref<WebKitSettings> owned_settings(webkit_settings_new());
    WebKitSettings* settings = owned_settings.get();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, options.javascript_enabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // A page restored from the back-forward cache would come back without a new document (the extension
    // reports documents as the engine starts them), so its bridge would reach nobody: no such cache.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());

    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                    content_.get(), "settings", settings, nullptr));
    g_object_set_data(G_OBJECT(view_), kWebViewKey, this);

    if (options.background_color) {
      const Color color = *options.background_color;
      GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &rgba);
    }

    signals_.attach(view_);
    signals_.connect("destroy", on_view_destroy, this);
    signals_.connect("create", on_create, this);
    signals_.connect("close", on_close, this);
    signals_.connect("load-changed", on_load_changed, this);
    signals_.connect("user-message-received", on_extension_message, this);
    signals_.connect("web-process-terminated", on_process_terminated, this);
    if (options.drag_drop) connect_drops();

    gtk_box_pack_start(GTK_BOX(window.container()), view_, TRUE, TRUE, 0);
    apply_dark_preference(options.theme);
    if (options.visible) gtk_widget_show(view_);
    if (options.focus) gtk_widget_grab_focus(view_);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), options.url.c_str());
  }

  ~GtkShellWebView() override {
    close_channels();
    if (view_ != nullptr) {
      signals_.disconnect();
      g_object_set_data(G_OBJECT(view_), kWebViewKey, nullptr);
      GtkWidget* view = view_;
      view_ = nullptr;
      gtk_widget_destroy(view);
    }
  }

  // The extension runs the script in the frame that shows `document`, if it still does.
  Result<void> evaluate_script(DocumentId document, const std::string& script) override {
    if (auto reachable = document_reachable(document); !reachable) return reachable;
    send_to_extension(document, "evaluate", g_variant_new("(ts)", guint64(document), script.c_str()));
    return {};
  }

  // The extension calls the function with the parsed arguments, under the same condition; the message
  // travels in order with the "evaluate" ones.
  bool calls_page_functions() const override { return true; }
  Result<void> call_page_function(DocumentId document, std::string_view function,
                                  std::vector<std::string> arguments) override {
    if (auto reachable = document_reachable(document); !reachable) return reachable;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& argument : arguments) g_variant_builder_add(&list, "s", argument.c_str());
    const std::string name(function);
    send_to_extension(document, "call-function", g_variant_new("(tsas)", guint64(document), name.c_str(), &list));
    return {};
  }

  // The extension evaluates the function in the document and calls it with an ArrayBuffer of the bytes;
  // over the page's channel they go as the frame's attachment (no copy of them in this process).
  std::size_t bytes_evaluation_limit() const override { return platform::kSchemeBodyLimit; }
  Result<void> evaluate_with_bytes(DocumentId document, const std::string& function,
                                   std::vector<std::uint8_t> bytes) override {
    if (auto reachable = document_reachable(document); !reachable) return reachable;
    Channel* channel = channel_of(document);
    if (channel != nullptr && channel->send("evaluate-with-bytes", g_variant_new("(ts)", guint64(document), function.c_str()),
                                            false, std::move(bytes))) {
      return {};
    }
    send_to_extension(document, "evaluate-with-bytes",
                      g_variant_new("(ts@ay)", guint64(document), function.c_str(),
                                    g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING,
                                                             bytes_taking(std::move(bytes)).get(), TRUE)));
    return {};
  }

  Result<void> navigate(const std::string& url) override {
    if (view_ == nullptr) return webview_is_gone();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
    return {};
  }

  void set_theme(Theme theme) override { apply_dark_preference(theme); }

  // The engine's editing commands carry the same names as the portable ones ("Copy", "SelectAll", ...).
  void execute_editing_command(std::string_view command) override {
    if (view_ == nullptr) return;
    const std::string name(command);
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view_), name.c_str());
  }

  // In the window's client area: its content, below any title bar GTK draws and inside its shadow.
  PhysicalPosition position() const override {
    if (view_ == nullptr) return {};
    GtkWidget* window = gtk_widget_get_toplevel(view_);
    GtkWidget* content = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    int x = 0;
    int y = 0;
    if (content == nullptr || !gtk_widget_translate_coordinates(view_, content, 0, 0, &x, &y)) return {};
    int scale = gtk_widget_get_scale_factor(view_);
    return {x * scale, y * scale};
  }

  PhysicalSize size() const override {
    if (view_ == nullptr) return {};
    int scale = gtk_widget_get_scale_factor(view_);
    return {std::uint32_t(std::max(0, gtk_widget_get_allocated_width(view_)) * scale),
            std::uint32_t(std::max(0, gtk_widget_get_allocated_height(view_)) * scale)};
  }

  // The changes WebKitGTK offers; position, size and closing belong to the window's layout and answer
  // the seam's text that this platform cannot make them.
  Result<void> apply(const WebViewChange& change) override {
    if (view_ == nullptr) return webview_is_gone();
    namespace vc = webview_change;
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_);
    return std::visit(
        support::Overloaded{
            [&](const vc::Hide&) -> Result<void> { gtk_widget_hide(view_); return {}; },
            [&](const vc::Show&) -> Result<void> { gtk_widget_show(view_); return {}; },
            [&](const vc::Focus&) -> Result<void> { gtk_widget_grab_focus(view_); return {}; },
            [&](const vc::Zoom& c) -> Result<void> {
              webkit_web_view_set_zoom_level(view, c.factor);
              return {};
            },
            [&](const vc::BackgroundColor& c) -> Result<void> {
              const Color colour = c.or_default();
              const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
              webkit_web_view_set_background_color(view, &rgba);
              return {};
            },
            [&](const vc::ClearBrowsingData&) -> Result<void> {
              webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view), WEBKIT_WEBSITE_DATA_ALL,
                                                0, nullptr, nullptr, nullptr);
              return {};
            },
            [&](const vc::Print&) -> Result<void> {
              const Ref<WebKitPrintOperation> operation(webkit_print_operation_new(view));
              GtkWidget* top = gtk_widget_get_toplevel(view_);
              webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
              return {};
            },
            [&](const auto&) { return WebView::apply(change); },
        },
        change);
  }

  std::string url() const override {
    if (view_ == nullptr) return {};
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
    return uri != nullptr ? uri : "";
  }

  void scheme_request(WebKitURISchemeRequest* request) {
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    if (scheme == nullptr || !schemes_.contains(scheme)) {
      finish_with_error(request, G_IO_ERROR_NOT_FOUND, "scheme not served by this webview");
      return;
    }
    SchemeRequest incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    incoming.url = uri != nullptr ? uri : "";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, headers);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&iter, &name, &value)) incoming.headers.emplace_back(name, value);
    }
    if (const Ref<GInputStream> body(webkit_uri_scheme_request_get_http_body(request)); body) {
      incoming.body = read_all(body.get());
    }
    // The portable side answers every call it reads; an exception from it (a programming error) ends here.
    guarded("a scheme request", [&] {
      events_.scheme_request(std::move(incoming), Responder(std::make_unique<PendingRequest>(request, &platform_.loop())));
    });
  }

 private:
  // What is handed to a document fails at once when the web view or the document is already gone.
  Result<void> document_reachable(DocumentId document) const {
    if (view_ == nullptr) return webview_is_gone();
    if (!documents_.contains(document)) return document_is_gone();
    return {};
  }
  // The channel `document` was reported over (null: as user messages, or not known).
  Channel* channel_of(DocumentId document) const {
    auto found = documents_.find(document);
    return found != documents_.end() ? found->second : nullptr;
  }
  // A message to the web process extension about `document`: over the channel of the page that reported
  // it, else as a user message to the view's page (the parameters' floating reference is taken).
  void send_to_extension(DocumentId document, const char* name, GVariant* parameters) {
    const OwnedVariant owned(g_variant_ref_sink(parameters));
    Channel* channel = channel_of(document);
    if (channel != nullptr && channel->send(name, owned.get())) return;
    webkit_web_view_send_message_to_page(WEBKIT_WEB_VIEW(view_), webkit_user_message_new(name, owned.get()), nullptr,
                                         nullptr, nullptr);
  }

  // What the web process extension reports as user messages: a page's channel, and what the page's
  // extension could not send over one. Whatever the page sent over its channel before comes first.
  static gboolean on_extension_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (name == nullptr) return FALSE;
    const std::string_view kind(name);
    if (kind == "channel") {
      self->take_channel(message);
      return TRUE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr) return FALSE;
    if (kind == "channel-open") {
      self->open_channel(parameters);
      return TRUE;
    }
    const std::weak_ptr<int> alive = self->alive_;
    self->drain_channels();
    if (alive.expired() || self->view_ == nullptr) return TRUE;
    std::optional<Replier> replier;
    if (kind == "call") replier.emplace(message, &self->platform_.loop());
    return self->received(kind, parameters, nullptr, std::move(replier));
  }

  // A page's channel ("channel": t its id, and the descriptor), answered "channel-taken" (t the id) when
  // kept. It is read from the page's "channel-open" (t the id) on, which is the last user message the page
  // sends: so whatever it sent before is handled first. A web view keeps a channel for each page the
  // engine made for it (one per web process it used) while the page is there, kChannelsPerView at most;
  // the pages beyond them go on with user messages.
  static constexpr std::size_t kChannelsPerView = 16;
  void take_channel(WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
    int descriptor = -1;
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)")) && descriptors != nullptr &&
        g_unix_fd_list_get_length(descriptors) == 1 && channels_.size() < kChannelsPerView) {
      descriptor = g_unix_fd_list_get(descriptors, 0, nullptr);
    }
    const bool taken = descriptor >= 0;
    if (taken) {
      guint64 id = 0;
      g_variant_get(parameters, "(t)", &id);
      channels_.push_back({id, Channel::open(
                                   descriptor,
                                   [this](Channel& channel, std::string_view name, GVariant* received, GBytes*) {
                                     from_channel(channel, name, received);
                                   },
                                   [this](Channel& channel) { channel_closed(channel); })});
    }
    const Ref<WebKitUserMessage> answer(WEBKIT_USER_MESSAGE(g_object_ref_sink(
        webkit_user_message_new(taken ? "channel-taken" : "failed", taken ? parameters : nullptr))));
    webkit_user_message_send_reply(message, answer.get());
  }

  void open_channel(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) return;
    guint64 id = 0;
    g_variant_get(parameters, "(t)", &id);
    for (const PageChannel& held : channels_) {
      if (held.id == id) held.channel->start();
    }
  }

  void from_channel(Channel& channel, std::string_view name, GVariant* parameters) {
    if (name == "call") {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t(tbssay))"))) return;
      guint64 call = 0;
      GVariant* posted = nullptr;
      g_variant_get(parameters, "(t@(tbssay))", &call, &posted);
      const OwnedVariant owned(posted);
      guint64 document = 0;
      g_variant_get_child(posted, 0, "t", &document);
      // The reply goes the way the web view sends to the calling document.
      std::weak_ptr<Channel> over;
      if (channel_of(document) == &channel) over = channel.weak_from_this();
      received(name, posted, &channel,
               Replier(std::move(over), WEBKIT_WEB_VIEW(view_), call, document, &platform_.loop()));
      return;
    }
    received(name, parameters, &channel, std::nullopt);
  }

  // The page closed its channel (it is gone): the documents it reported are gone too.
  void channel_closed(Channel& channel) {
    std::vector<DocumentId> gone;
    for (const auto& [id, over] : documents_) {
      if (over == &channel) gone.push_back(id);
    }
    std::erase_if(channels_, [&](const PageChannel& held) { return held.channel.get() == &channel; });
    const std::weak_ptr<int> alive = alive_;
    for (const DocumentId id : gone) {
      if (alive.expired() || documents_.erase(id) == 0) continue;
      guarded("a document", [&] { events_.document_gone(id); });
    }
  }

  // Reads what the pages' channels hold now.
  void drain_channels() {
    const std::weak_ptr<int> alive = alive_;
    for (const PageChannel& held : std::vector(channels_)) {
      if (alive.expired()) return;
      held.channel->drain();
    }
  }

  void close_channels() {
    for (const PageChannel& held : std::exchange(channels_, {})) held.channel->close();
  }

  // Whether a message about a document reported over `reported` may come over `over`: a page sends over
  // its channel once the web view reads it, so a document it reported before may go on over the channel;
  // one reported over a channel is reported over that one (a text too large for a frame comes as a user
  // message).
  static bool reports_for(const Channel* reported, const Channel* over) {
    return reported == nullptr || over == nullptr || reported == over;
  }

  // What a page's extension reports: documents starting and going, and posted messages and calls with
  // the posting document; `channel` is what it came over (null: a user message). The document ids are
  // the extension's (random, never reused); what may come over which way: reports_for.
  gboolean received(std::string_view kind, GVariant* parameters, Channel* channel, std::optional<Replier> replier) {
    if (kind == "document-started" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tbss)"))) {
      guint64 id = 0;
      gboolean top_level = FALSE;
      const char* origin = nullptr;
      const char* url = nullptr;
      g_variant_get(parameters, "(tb&s&s)", &id, &top_level, &origin, &url);
      if (id == 0 || !documents_.emplace(id, channel).second) return TRUE;
      DocumentInfo document{id, top_level != FALSE, origin, url};
      guarded("a document", [&] { events_.document_started(document); });
    } else if (kind == "document-gone" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
      guint64 id = 0;
      g_variant_get(parameters, "(t)", &id);
      auto found = documents_.find(id);
      if (found == documents_.end() || !reports_for(found->second, channel)) return TRUE;
      documents_.erase(found);
      guarded("a document", [&] { events_.document_gone(id); });
    } else if ((kind == "message" || kind == "call") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tbssay)"))) {
      guint64 id = 0;
      gboolean top_level = FALSE;
      const char* origin = nullptr;
      const char* url = nullptr;
      GVariant* bytes = nullptr;
      g_variant_get(parameters, "(tb&s&s@ay)", &id, &top_level, &origin, &url, &bytes);
      const OwnedVariant owned_bytes(bytes);
      // A call of a document that is gone fails when its replier is released here.
      auto found = documents_.find(id);
      if (found == documents_.end() || !reports_for(found->second, channel)) return TRUE;
      gsize length = 0;
      const auto* chars = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
      std::string text(chars != nullptr ? chars : "", chars != nullptr ? length : 0);  // whole: NULs included
      DocumentInfo source{id, top_level != FALSE, origin, url};
      if (replier) {
        guarded("a posted call", [&] { events_.message_with_reply(std::move(text), source, std::move(*replier)); });
      } else {
        guarded("a posted message", [&] { events_.message(std::move(text), source); });
      }
    } else {
      return FALSE;
    }
    return TRUE;
  }

  // The web process ended (a crash): every document it showed is gone.
  // What its pages sent before is read first.
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    const std::weak_ptr<int> alive = self->alive_;
    self->drain_channels();
    if (alive.expired()) return;
    self->close_channels();
    for (const auto& [id, channel] : std::exchange(self->documents_, {})) {
      guarded("a document", [&] { self->events_.document_gone(id); });
    }
  }

  static void on_view_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    if (self->view_ == nullptr) return;
    self->signals_.disconnect();
    self->close_channels();
    g_object_set_data(G_OBJECT(self->view_), kWebViewKey, nullptr);
    self->view_ = nullptr;
  }

  // New-window requests (target=_blank, window.open) open nothing.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // The page's window.close(): the web view goes, the window stays.
  static void on_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    if (self->view_ == nullptr) return;
    GtkWidget* view = self->view_;
    on_view_destroy(view, self);
    gtk_widget_destroy(view);
    guarded("a page's close", [self] { self->events_.close_requested_by_page(); });
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri != nullptr ? uri : "";
    guarded("a page load", [&] {
      if (event == WEBKIT_LOAD_COMMITTED) self->events_.page_load_started(url);
      if (event == WEBKIT_LOAD_FINISHED) self->events_.page_load_finished(url);
    });
  }

  // ---- file drops, taken over from the engine ----

  void connect_drops() {
    signals_.connect("drag-motion", on_drag_motion, this);
    signals_.connect("drag-leave", on_drag_leave, this);
    signals_.connect("drag-drop", on_drag_drop, this);
    signals_.connect("drag-data-received", on_drag_data, this);
  }

  static bool carries_files(GdkDragContext* context) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
      if (GDK_POINTER_TO_ATOM(item->data) == uri_list) return true;
    }
    return false;
  }

  DragDrop drag_at(DragDrop::Kind kind, int x, int y) const {
    int scale = view_ != nullptr ? gtk_widget_get_scale_factor(view_) : 1;
    DragDrop event;
    event.kind = kind;
    event.x = double(x) * scale;
    event.y = double(y) * scale;
    return event;
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    if (!carries_files(context)) return FALSE;  // the engine handles drags of page content
    self->leave_pending_ = false;
    self->drag_x_ = x;
    self->drag_y_ = y;
    if (!self->dragging_) {
      self->dragging_ = true;
      self->dropping_ = false;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (self->have_paths_) {
      guarded("a drag and drop", [&] { self->window_events().drag_drop(self->drag_at(DragDrop::Kind::Over, x, y)); });
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    if (!carries_files(context) || !self->dragging_) return;
    g_signal_stop_emission_by_name(self->view_, "drag-leave");
    // GTK sends a leave right before a drop; only a leave with no drop after it is reported.
    self->leave_pending_ = true;
    self->platform_.loop().post([self, alive = std::weak_ptr<int>(self->alive_)] {
      if (alive.expired()) return;
      if (!self->leave_pending_ || self->dropping_) return;
      self->leave_pending_ = false;
      self->dragging_ = false;
      self->have_paths_ = false;
      guarded("a drag and drop", [&] { self->window_events().drag_drop(self->drag_at(DragDrop::Kind::Leave, self->drag_x_, self->drag_y_)); });
    });
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    if (!carries_files(context)) return FALSE;
    self->dropping_ = true;
    self->leave_pending_ = false;
    self->drag_x_ = x;
    self->drag_y_ = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
    auto* self = static_cast<GtkShellWebView*>(data);
    if (!self->dragging_ && !self->dropping_) return;
    g_signal_stop_emission_by_name(self->view_, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (const OwnedText path(g_filename_from_uri(*uri, nullptr, nullptr)); path) paths.emplace_back(path.get());
      }
      g_strfreev(uris);
    }
    if (self->dropping_) {
      DragDrop event = self->drag_at(DragDrop::Kind::Drop, self->drag_x_, self->drag_y_);
      event.paths = std::move(paths);
      self->dragging_ = false;
      self->dropping_ = false;
      self->have_paths_ = false;
      gtk_drag_finish(context, TRUE, FALSE, time);
      guarded("a drag and drop", [&] { self->window_events().drag_drop(event); });
      return;
    }
    self->have_paths_ = true;
    DragDrop event = self->drag_at(DragDrop::Kind::Enter, self->drag_x_, self->drag_y_);
    event.paths = std::move(paths);
    guarded("a drag and drop", [&] { self->window_events().drag_drop(event); });
  }

  WindowEvents& window_events() { return window_->events(); }

 public:
  GtkShellWindow* window_ = nullptr;

 private:
  GtkPlatform& platform_;
  WebViewEvents& events_;
  std::set<std::string> schemes_;
  // The documents the extension reported, not yet gone, with the channel they were reported over (null:
  // as user messages).
  std::map<DocumentId, Channel*> documents_;
  struct PageChannel {
    guint64 id;  // the page's name for it
    std::shared_ptr<Channel> channel;
  };
  std::vector<PageChannel> channels_;
  GtkWidget* view_ = nullptr;
  Ref<WebKitUserContentManager> content_;  // the view holds its own reference too
  Connections signals_;                    // this object's handlers on view_
  bool dragging_ = false;
  bool dropping_ = false;
  bool have_paths_ = false;
  bool leave_pending_ = false;
  int drag_x_ = 0;
  int drag_y_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // expires with this object, for posted tasks
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* owner = view != nullptr ? static_cast<GtkShellWebView*>(g_object_get_data(G_OBJECT(view), kWebViewKey))
                                : nullptr;
  if (owner == nullptr) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no webview for this request");
    return;
  }
  owner->scheme_request(request);
}

}  // namespace

// ---- engine contexts ----

WebKitWebContext* GtkPlatform::context_for(const WebViewOptions& options, const std::string& extension_folder) {
  std::string key = options.incognito ? kIncognitoKey : options.data_folder ? options.data_folder->string() : "";
  auto found = contexts_.find(key);
  if (found == contexts_.end()) {
    Ref<WebKitWebContext> made;
    Ref<WebKitWebsiteDataManager> owned_manager;
    if (options.incognito) {
      owned_manager.reset(webkit_website_data_manager_new_ephemeral());
    } else if (options.data_folder) {
      std::string folder = options.data_folder->string();
      std::string cache = (*options.data_folder / "cache").string();
      owned_manager.reset(webkit_website_data_manager_new("base-data-directory", folder.c_str(),
                                                          "base-cache-directory", cache.c_str(), nullptr));
    }
    if (WebKitWebsiteDataManager* manager = owned_manager.get()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      made.reset(webkit_web_context_new_with_website_data_manager(manager));
#pragma GCC diagnostic pop
      if (!options.incognito) {
        // Cookies are kept in the data folder so the sign-in survives the next run.
        std::string cookies = (*options.data_folder / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
      }
      if (options.proxy_url) {
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(options.proxy_url->c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
      }
    } else {
      made.reset(webkit_web_context_new());
    }
    WebKitWebContext* context = made.get();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // Before anything loads in the context: its web processes load the extension from there.
    webkit_web_context_set_web_extensions_directory(context, extension_folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(natives_name_.c_str()));
    found = contexts_.emplace(key, std::move(made)).first;
  }
  WebKitWebContext* context = found->second.get();
  // Each scheme once per context; secure and CORS-enabled, or requests from https pages never arrive.
  auto* registered = static_cast<std::set<std::string>*>(g_object_get_data(G_OBJECT(context), "pellanova-schemes"));
  if (registered == nullptr) {
    registered = new std::set<std::string>();
    g_object_set_data_full(G_OBJECT(context), "pellanova-schemes", registered,
                           [](gpointer p) { delete static_cast<std::set<std::string>*>(p); });
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& scheme : options.custom_schemes) {
    if (!registered->insert(scheme).second) continue;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  return context;
}

Result<std::unique_ptr<WebView>> GtkPlatform::create_webview(Window& window, const WebViewOptions& options,
                                                             WebViewEvents& events) {
  auto* native = dynamic_cast<GtkShellWindow*>(&window);
  if (native == nullptr || native->container() == nullptr) return failure("no window");
  // Without the extension a page could not be told apart from its frames, nor reach the shell safely.
  const auto extension = web_extension_folder(executable_path());
  if (!extension) return failure("the web process extension is missing");
  WebKitWebContext* context = context_for(options, extension->string());
  auto view = std::make_unique<GtkShellWebView>(*this, *native, context, options, events);
  view->window_ = native;
  return view;
}

std::size_t open_scheme_requests() { return open_requests.load(std::memory_order_relaxed); }

}  // namespace pellanova::platform::gtk
