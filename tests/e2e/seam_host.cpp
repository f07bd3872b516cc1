// A small host that drives the Linux backend through the platform seam only: one window "Pellanova"
// with a web view, the web view layer plus a marker document-start script, and an echoing scheme
// handler for "ipc" and "shell". End-to-end tests use it to check the backend on its own.
// Usage: e2e_seam_host <first page URL>
#include <strings.h>

#include <cstdio>
#include <thread>

#include "platform/gtk/gtk_platform.hpp"
#include "support/json.hpp"

namespace {

using namespace pellanova::platform;

// Marks every document (each frame) before its own scripts run.
constexpr const char* kMarkerScript =
    "Object.defineProperty(window, '__documentStart', {value: {ran: true, href: String(location.href)}});";

class Host final : public WindowEvents, public WebViewEvents {
 public:
  explicit Host(Platform& platform) : platform_(platform) {}

  int run(const std::string& url) {
    WindowAttributes attributes;
    attributes.title = "Pellanova";
    attributes.theme = platform_.system_theme();
    auto window = platform_.create_window(attributes, *this);
    if (!window) return fail(window.error());
    window_ = std::move(*window);

    WebViewOptions options;
    options.label = "main";
    options.url = url;
    if (auto data = platform_.known_folder(KnownFolder::LocalData)) options.data_folder = *data / "com.dovask.pellanova";
    options.theme = attributes.theme;
    options.document_start_scripts = {platform_.webview_layer_script(), kMarkerScript};
    options.custom_schemes = {"ipc", "shell"};
    auto webview = platform_.create_webview(*window_, options, *this);
    if (!webview) return fail(webview.error());
    webview_ = std::move(*webview);
    return platform_.loop().run();
  }

  // Window events.
  void resized(PhysicalSize) override {}
  void moved(PhysicalPosition) override {}
  void close_requested() override { window_->destroy(); }
  void destroyed() override {
    webview_.reset();
    platform_.loop().exit(0);
  }
  void focus_changed(bool) override {}
  void scale_changed(double, PhysicalSize) override {}
  void theme_changed(Theme theme) override { webview_->set_theme(theme); }
  void drag_drop(const DragDrop&) override {}

  // Web view events. Scheme requests are echoed from another thread, as a command finishing on the
  // task pool would.
  // The URL's path, still percent-encoded (the portable code reads it the same way).
  static std::string path_of(const std::string& url) {
    auto start = url.find('/', url.find("://") + 3);
    if (start == std::string::npos) return "/";
    return url.substr(start, url.find_first_of("?#", start) - start);
  }
  void scheme_request(SchemeRequest request, SchemeResponder respond) override {
    std::string origin;
    for (const auto& [name, value] : request.headers) {
      if (strcasecmp(name.c_str(), "Origin") == 0) origin = value;
    }
    SchemeResponse response;
    response.status = request.method == "OPTIONS" ? 204 : 200;
    response.headers = {
        {"Content-Type", "application/octet-stream"},
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Headers", "*"},
        {"Access-Control-Expose-Headers", "X-Echo-Method, X-Echo-Origin, X-Echo-Path, X-Echo-Url"},
        {"X-Echo-Method", request.method},
        {"X-Echo-Origin", origin},
        {"X-Echo-Path", path_of(request.url)},
        {"X-Echo-Url", request.url},
    };
    response.body = std::move(request.body);
    std::thread([respond = std::move(respond), response = std::move(response)]() mutable {
      respond(std::move(response));
    }).detach();
  }
  void document_started(const DocumentInfo&) override {}
  void document_gone(DocumentId) override {}
  void message(std::string text, const DocumentInfo& source) override {
    const std::string& document_url = source.url;
    // "change:{...}" applies a window change and answers its result; "state" answers the window's state.
    if (text.starts_with("change:") || text == "state") {
      pellanova::Json answer = text == "state" ? window_state() : apply_change(text.substr(7));
      (void)webview_->evaluate_script(source.id, "window.__seamChange && window.__seamChange(" + answer.dump() + ");");
      return;
    }
    // "theme:dark" and "theme:light" switch the window's and the web view's theme, as a system theme
    // change does; every message is echoed back.
    if (text == "theme:dark" || text == "theme:light") {
      Theme theme = text == "theme:dark" ? Theme::Dark : Theme::Light;
      (void)window_->set_theme(theme);
      webview_->set_theme(theme);
    }
    std::string script = "window.__seamMessage && window.__seamMessage(";
    script += pellanova::Json(text).dump();
    script += ", ";
    script += pellanova::Json(document_url).dump();
    script += ");";
    (void)webview_->evaluate_script(source.id, script);
  }
  void page_load_started(const std::string&) override {}
  void page_load_finished(const std::string&) override {}
  void close_requested_by_page() override {
    std::printf("webview closed by the page; window %s\n", window_->is_visible() ? "open" : "gone");
    std::fflush(stdout);
  }

 private:
  // {"kind": "Size", "x": 640, "y": 480, "flag": true}: a few kinds by name, enough to try the backend's
  // changes. Answers {"ok": true} or {"error": text}.
  pellanova::Json apply_change(const std::string& text) {
    namespace wc = window_change;
    const auto json = pellanova::Json::parse(text, nullptr, false);
    const double x = json.value("x", 0.0);
    const double y = json.value("y", 0.0);
    const bool flag = json.value("flag", false);
    const std::string name = json.value("kind", "");
    const std::pair<const char*, WindowChange> kinds[] = {
        {"Size", wc::Size{{x, y}}},
        {"MinSize", wc::MinSize{UnitSize{x, y}}},
        {"Position", wc::Position{{x, y}}},
        {"Center", wc::Center{}},
        {"CursorPosition", wc::CursorPosition{{x, y}}},
        {"SkipTaskbar", wc::SkipTaskbar{flag}},
        {"Resizable", wc::Resizable{flag}},
        {"Decorations", wc::Decorations{flag}},
        {"Fullscreen", wc::Fullscreen{flag}},
        {"AlwaysOnTop", wc::AlwaysOnTop{flag}},
        {"Hide", wc::Hide{}},
        {"Show", wc::Show{}},
        {"Effects", wc::Effects{}},
        {"ProgressBar", wc::ProgressBar{}},
    };
    // Every cursor icon in turn: the first that fails answers.
    if (name == "EveryCursorIcon") {
      for (int icon = 0; icon < wc::kCursorCount; ++icon) {
        auto done = window_->apply(wc::CursorIcon{static_cast<wc::Cursor>(icon)});
        if (!done) return {{"error", done.error()}, {"icon", icon}};
      }
      return {{"ok", true}};
    }
    for (const auto& [kind, change] : kinds) {
      if (name != kind) continue;
      auto done = window_->apply(change);
      if (!done) return {{"error", done.error()}};
      return {{"ok", true}};
    }
    return {{"error", "unknown kind"}};
  }

  pellanova::Json window_state() const {
    const PhysicalSize size = window_->inner_size();
    return {{"inner", {size.width, size.height}},
            {"resizable", window_->is_resizable()},
            {"decorated", window_->is_decorated()},
            {"fullscreen", window_->is_fullscreen()},
            {"alwaysOnTop", window_->is_always_on_top()},
            {"visible", window_->is_visible()}};
  }

  int fail(const std::string& text) {
    std::fprintf(stderr, "e2e_seam_host: %s\n", text.c_str());
    return 101;
  }
  Platform& platform_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<WebView> webview_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_seam_host <url>\n");
    return 2;
  }
  auto platform = pellanova::platform::gtk::create_platform();
  if (!platform) {
    std::fprintf(stderr, "e2e_seam_host: cannot open the display\n");
    return 101;
  }
  Host host(*platform);
  return host.run(argv[1]);
}
