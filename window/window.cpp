/*
 * Builds a native window and its web view from one window entry, and carries what both report back
 * into the shell. The small functions work out the page address, data folder, arguments, theme and
 * attributes; create_window calls them, makes the window, then the web view inside it, and adds
 * the finished record to the shell last. Each sink is owned by the record it serves and is handed
 * to the platform by reference, so it must exist before the native object does. Window reports
 * find their record through the shell by label, while web view reports about documents use a weak
 * pointer to theirs.
 */
#include "window/window.hpp"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/scripts.hpp"
#include "bridge/transport.hpp"
#include "context/application_context.hpp"
#include "support/label.hpp"
#include "runtime/application_url.hpp"
#include "window/close.hpp"

namespace pellanova {
namespace {

// What a window reports, turned into the shell's behaviour.
class WindowSink final : public platform::WindowEvents {
 public:
  // Keeps the label rather than the record, because the record owns this sink. The shell is held
  // by reference and must outlive it.
  WindowSink(Shell& shell, std::string label, bool follows_system)
      : shell_(shell), label_(std::move(label)), follows_system_(follows_system) {}

  void resized(platform::PhysicalSize inner) override {
    shell_.events().window_resized(label_, inner);
  }
  void moved(platform::PhysicalPosition outer) override {
    shell_.events().window_moved(label_, outer);
  }
  void close_requested() override { ask_window_to_close(shell_, label_); }
  void destroyed() override {
    // A window that was not yet added to the shell has no record to find, so no events are sent
    // for it. Otherwise the web views are forgotten while the record still lists them, before the
    // window's own event.
    if (auto record = shell_.window(label_); record) {
      for (const auto& view : record->webviews) shell_.events().forget_webview(view->label);
      shell_.events().window_destroyed(label_);
    }
    // Stays last: dropping the record can destroy this sink, which it owns, so no member may be
    // used afterwards.
    shell_.remove_window(label_);
  }
  void focus_changed(bool focused) override {
    shell_.events().window_focus_changed(label_, focused);
  }
  void scale_changed(double scale_factor, platform::PhysicalSize inner) override {
    shell_.events().window_scale_changed(label_, scale_factor, inner);
  }
  void theme_changed(Theme theme) override {
    // A window with a fixed theme keeps it; otherwise the window and its pages follow the system.
    if (!follows_system_) return;
    auto record = shell_.window(label_);
    if (!record || !record->native) return;
    (void)record->native->set_theme(theme);
    for (const auto& view : record->webviews) {
      // A web view closed by its own page stays in the list without a native part, hence the
      // check.
      if (view->native) view->native->set_theme(theme);
    }
    // Sent after the window and its web views have been given the theme, so listeners hear of a
    // change already handed on.
    shell_.events().window_theme_changed(label_, theme);
  }
  void drag_drop(const platform::DragDrop& event) override {
    shell_.events().window_drag_drop(label_, event);
  }

 private:
  Shell& shell_;
  std::string label_;
  bool follows_system_;
};

// What a web view reports: calls go to the bridge; documents come and go with what they registered.
class WebViewSink final : public platform::WebViewEvents {
 public:
  // The record is held weakly because it owns this sink: a shared pointer would make a cycle, and
  // neither would be freed.
  WebViewSink(Shell& shell, std::string label, std::weak_ptr<WebViewRecord> record)
      : shell_(shell), label_(std::move(label)), record_(std::move(record)) {}

  void scheme_request(platform::SchemeRequest request, platform::SchemeResponder respond) override {
    handle_scheme_request(shell_, label_, std::move(request), std::move(respond));
  }
  void document_started(const platform::DocumentInfo& document) override {
    // Once the record is gone there is nothing to keep the document in, and the report is dropped.
    if (auto record = record_.lock()) record->documents.started(document);
  }
  void document_gone(platform::DocumentId document) override {
    // Everything the document registered goes with it: listeners (none of them may keep the window open
    // any more), parked channel data, held calls; channels and answers addressed to it are dropped. The
    // web view's resources (images, menus, menu items) belong to its page: they go with the top-level
    // document (a menu that is shown stays shown; no page can name it any more).
    auto record = record_.lock();
    if (!record) return;
    // Looked up before gone() takes the document out, because whether it was the top-level one is
    // still needed below.
    const auto info = record->documents.find(document);
    // An unknown document, or one gone() does not accept, stops here, before anything is
    // forgotten.
    if (!info || !record->documents.gone(document)) return;
    shell_.events().forget_document(label_, document);
    shell_.channels().forget_document(*record, document);
    // A frame's document leaves the resources alone: when an embedded frame goes, its listeners
    // and channels go, but the page keeps its images and menus.
    if (info->top_level) record->resources.clear();
  }
  void message(std::string text, const platform::DocumentInfo& source) override {
    handle_posted_message(shell_, label_, std::move(text), source);
  }
  void message_with_reply(std::string text, const platform::DocumentInfo& source,
                          platform::MessageReplier reply) override {
    handle_posted_call(shell_, label_, text, source, std::move(reply));
  }
  void page_load_started(const std::string&) override {}
  void page_load_finished(const std::string&) override {}
  void close_requested_by_page() override {
    // The web view goes, its window stays. Released from the loop, after this report returns.
    shell_.post([label = label_](Shell& shell) {
      // The lambda carries a copy of the label and not the sink, which may be gone by the time it
      // runs. The web view is looked up afresh for the same reason.
      auto view = shell.webview(label);
      if (!view) return;
      shell.events().forget_webview(label);
      // Releases the native web view alone; its record stays in the window's list, so code walking
      // that list must expect an empty `native`.
      view->native.reset();
    });
  }

 private:
  Shell& shell_;
  std::string label_;
  std::weak_ptr<WebViewRecord> record_;
};

// The result starts with a space so that it can be appended to other arguments. A scheme other
// than http or socks5 gives an empty string, which adds nothing. Just the kind, host and port are
// passed on, not a path or credentials.
std::string proxy_argument(const url::Url& proxy) {
  std::string kind;
  if (proxy.scheme() == "http") {
    kind = "http://";
  } else if (proxy.scheme() == "socks5") {
    kind = "socks5://";
  } else {
    return {};
  }
  std::string port(proxy.port());
  // An address without a port gets the usual one of its kind: a socks5 proxy then ends in :1080,
  // an http one in :80.
  if (port.empty()) port = proxy.scheme() == "http" ? "80" : "1080";
  return " --proxy-server=" + kind + std::string(proxy.hostname()) + ":" + port;
}

}  // namespace

// Passes the entry's https flag instead of the entry, which selects another overload; this is no
// recursion.
url::Url application_url(platform::Platform& platform, const Configuration& configuration, const WindowEntry& entry) {
  return application_url(platform, configuration, entry.use_https_scheme);
}

Result<url::Url> first_page(const url::Url& application_url, const WindowEntry& entry) {
  switch (entry.url.kind) {
    case PageUrl::Kind::Application: {
      // The default page is the base address itself, without a file name. Other paths are resolved
      // against the base: `settings.html` on a base ending in `/app/` gives `/app/settings.html`.
      if (entry.url.path == "index.html") return application_url;
      auto joined = url::Url::parse(entry.url.path, &application_url);
      if (!joined) return std::unexpected("invalid application path `" + entry.url.path + "`");
      return *joined;
    }
    case PageUrl::Kind::External:
    case PageUrl::Kind::Custom:
      break;
  }
  // Whoever builds an External or Custom entry must fill in its URL. The assert checks this in
  // builds without NDEBUG; the next line reads the URL either way.
  assert(entry.url.url && "an absolute page address carries its URL");
  return *entry.url.url;
}

std::optional<std::filesystem::path> data_folder(platform::Platform& platform, const Configuration& configuration,
                                                 const WindowEntry& entry) {
  const auto local_data = platform.known_folder(platform::KnownFolder::LocalData);
  if (!entry.data_directory) {
    if (!local_data) return std::nullopt;
    return *local_data / configuration.identifier;
  }
  if (entry.data_directory->is_absolute()) return *entry.data_directory;
  // With no LocalData to join to, a relative folder is returned as it stands and so depends on the
  // process's current directory.
  if (!local_data) return *entry.data_directory;
  return *local_data / *entry.data_directory;
}

std::string browser_arguments(const WindowEntry& entry) {
  // The entry's own arguments replace the whole string, defaults and proxy argument alike. The
  // proxy then reaches the platform just through the separate `proxy_url` option.
  if (entry.additional_browser_args) return *entry.additional_browser_args;
  std::string arguments(kDefaultBrowserArguments);
  if (entry.proxy_url) arguments += proxy_argument(*entry.proxy_url);
  return arguments;
}

Theme window_theme(platform::Platform& platform, const WindowEntry& entry) {
  // The system's theme as it is now. Later changes arrive through WindowSink::theme_changed, which
  // follows them when the entry names no theme.
  if (!entry.theme) return platform.system_theme();
  return *entry.theme;
}

Result<void> check_webview_background(platform::Platform& platform, const Color& colour) {
  // Alpha 0 and 255 pass without asking the platform. A value between, such as 128, fails where
  // translucent backgrounds are not taken.
  if (colour.alpha != 0 && colour.alpha != 255 && !platform.webview_takes_translucent_background()) {
    return failure(std::string(kOpaqueOrClearBackgroundText));
  }
  return {};
}

// The theme is passed in, already settled, so that the window and its web view get the same one.
platform::WindowAttributes window_attributes(const WindowEntry& entry, Theme theme) {
  platform::WindowAttributes a;
  a.title = entry.title;
  a.inner_size = {entry.width, entry.height};
  // One bound is enough to set a limit, and the other is filled with a value that does not
  // restrict: 0 for a minimum, infinity for a maximum. A maximum width of 800 alone gives 800 by
  // infinity.
  if (entry.min_width || entry.min_height) {
    a.min_inner_size = platform::LogicalSize{entry.min_width.value_or(0), entry.min_height.value_or(0)};
  }
  if (entry.max_width || entry.max_height) {
    a.max_inner_size = platform::LogicalSize{entry.max_width.value_or(HUGE_VAL), entry.max_height.value_or(HUGE_VAL)};
  }
  // A position needs both coordinates; x or y alone is ignored.
  if (entry.x && entry.y) a.position = platform::LogicalPosition{*entry.x, *entry.y};
  a.center = entry.center;
  a.resizable = entry.resizable;
  a.maximizable = entry.maximizable;
  a.minimizable = entry.minimizable;
  a.closable = entry.closable;
  a.decorations = entry.decorations;
  a.shadow = entry.shadow;
  a.always_on_top = entry.always_on_top;
  a.always_on_bottom = entry.always_on_bottom;
  a.visible_on_all_workspaces = entry.visible_on_all_workspaces;
  a.content_protected = entry.content_protected;
  a.skip_taskbar = entry.skip_taskbar;
  a.fullscreen = entry.fullscreen;
  a.maximized = entry.maximized;
  a.visible = entry.visible;
  a.focus = entry.focus;
  a.focusable = entry.focusable;
  a.transparent = entry.transparent;
  a.theme = theme;
  if (entry.background_color) a.background_color = *entry.background_color;
  if (entry.window_classname) a.window_class_name = *entry.window_classname;
  a.parent_label = entry.parent;
  if (entry.prevent_overflow) {
    // The setting holds either a margin or a plain switch. True means a margin of 0 by 0, while
    // false leaves the attribute unset, just as if the setting were missing.
    if (const auto* margin = std::get_if<PreventOverflowMargin>(&*entry.prevent_overflow)) {
      a.prevent_overflow_margin = platform::PhysicalSize{margin->width, margin->height};
    } else if (std::get<bool>(*entry.prevent_overflow)) {
      a.prevent_overflow_margin = platform::PhysicalSize{0, 0};
    }
  }
  return a;
}

Result<std::shared_ptr<WindowRecord>> create_window(Shell& shell, const WindowEntry& entry) {
  const std::string& label = entry.label;
  if (!support::is_valid_label(label)) return std::unexpected(std::string(kInvalidWindowLabelText));
  if (shell.window(label)) return std::unexpected("a window with label `" + label + "` already exists");
  // The web view takes the window's label, so the name must be free among web views as well as
  // windows.
  if (shell.webview(label)) return std::unexpected("a webview with label `" + label + "` already exists");

  platform::Platform& platform = shell.platform();
  const ApplicationContext& context = shell.context();
  const Configuration& configuration = context.configuration;

  // Everything that can fail without the engine is settled before anything appears on screen.
  const url::Url app_url = application_url(platform, configuration, entry);
  auto page = first_page(app_url, entry);
  if (!page) return std::unexpected(page.error());
  if (!platform.webview_runtime_available()) {
    platform.show_missing_runtime_dialog();
    return std::unexpected("runtime error: " + std::string(kMissingRuntimeText));
  }

  // Worked out once and used for both the window and the web view, so they cannot start with
  // different themes.
  const Theme theme = window_theme(platform, entry);
  platform::WindowAttributes attributes = window_attributes(entry, theme);
  if (context.default_window_icon) {
    const auto& icon = *context.default_window_icon;
    // The view points into the icon held by the context, so those pixels must stay in place while
    // the window is created.
    attributes.icon = platform::ImageView{icon.rgba.data(), icon.width, icon.height};
  }

  auto record = std::make_shared<WindowRecord>();
  record->label = label;
  // The sink is made first because the platform takes a reference to it. It follows the system's
  // theme just when the entry fixes none.
  record->sink = std::make_unique<WindowSink>(shell, label, !entry.theme.has_value());
  auto window = platform.create_window(attributes, *record->sink);
  if (!window) {
    return std::unexpected(window.error().empty() ? std::string("failed to create window")
                                                  : "failed to create window: " + window.error());
  }
  record->native = std::move(*window);

  platform::WebViewOptions options;
  options.label = label;
  options.url = std::string(page->href());
  options.data_folder = data_folder(platform, configuration, entry);
  options.incognito = entry.incognito;
  options.user_agent = entry.user_agent;
  options.javascript_enabled = !entry.javascript_disabled;
  options.general_autofill = entry.general_autofill_enabled;
  options.zoom_hotkeys = entry.zoom_hotkeys_enabled;
  // A transparent window's web view shows what is behind it, whatever colour the entry names. A colour the
  // web view cannot show leaves the engine's default.
  options.background_color = entry.transparent ? std::optional<Color>(Color{0, 0, 0, 0}) : entry.background_color;
  // An unsuitable colour does not stop the window: the reason goes to stderr and the option is
  // cleared. The clear colour of a transparent window has alpha 0 and passes the check.
  if (options.background_color) {
    if (auto shown = check_webview_background(platform, *options.background_color); !shown) {
      std::fprintf(stderr, "pellanova: %s\n", shown.error().c_str());
      options.background_color.reset();
    }
  }
  options.browser_arguments = browser_arguments(entry);
  if (entry.proxy_url) options.proxy_url = std::string(entry.proxy_url->href());
  options.browser_extensions = entry.browser_extensions_enabled;
  options.fluent_overlay_scrollbars = entry.scroll_bar_style == ScrollBarStyle::FluentOverlay;
  options.visible = entry.visible;
  options.focus = entry.focus;
  options.drag_drop = entry.drag_drop_enabled;
  options.theme = theme;
  options.document_start_scripts = bridge_scripts(shell, label, label);
  options.custom_schemes = {"ipc", "shell"};
  options.https_schemes = entry.use_https_scheme;

  auto view = std::make_shared<WebViewRecord>();
  view->label = label;
  view->window_label = label;
  // The shared pointer turns into the sink's weak one here. Reports that arrive before the shell
  // knows the web view can still reach its record this way.
  view->sink = std::make_unique<WebViewSink>(shell, label, view);
  auto native_view = platform.create_webview(*record->native, options, *view->sink);
  // The window exists by now but was not added to the shell, so returning drops the local record
  // and the native window it owns.
  if (!native_view) return std::unexpected("failed to create webview: " + native_view.error());
  view->native = std::move(*native_view);
  record->webviews.push_back(std::move(view));

  // Added before the events are raised, so that whoever handles them can find the window and its
  // web view by label.
  shell.add_window(record);
  shell.events().window_created(label);
  shell.events().webview_created(label);
  return record;
}

}  // namespace pellanova
