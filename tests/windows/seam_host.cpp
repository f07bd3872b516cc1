// Drives the Windows backend through the platform seam under Wine: one window "Pellanova" made as the
// shell makes its main window (class "Window Class", 800 x 600 logical pixels, the default window icon, the
// system's theme), then reports what Win32 says about it as lines on standard output.
// Usage: windows_seam_host [--menu] [--about] | --layer-script
//   --menu          a menu bar "&File" with "&Open" (Ctrl+O) and a check item; picks print "menu <id>"
//   --about         shows the About dialog once the window exists
//   --layer-script  prints the web view layer script (window.ipc) and ends, with no window
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "context/application_context.hpp"
#include "platform/win32/win32_platform.hpp"

namespace {

using namespace pellanova::platform;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class Host final : public WindowEvents {
 public:
  explicit Host(Platform& platform) : platform_(platform) {}

  int run(bool menu, bool about) {
    const pellanova::ApplicationContext context = pellanova::make_application_context();
    WindowAttributes attributes;
    attributes.title = "Pellanova";
    attributes.theme = platform_.system_theme();
    const auto& icon = *context.default_window_icon;
    attributes.icon = ImageView{icon.rgba.data(), icon.width, icon.height};
    auto window = platform_.create_window(attributes, *this);
    if (!window) {
      say("error " + window.error());
      return 1;
    }
    window_ = std::move(*window);
    if (menu) {
      MenuSpec bar{.kind = MenuSpec::Kind::Menu};
      MenuSpec file{.kind = MenuSpec::Kind::Submenu, .id = "file", .text = "&File"};
      file.children.push_back(MenuSpec{.kind = MenuSpec::Kind::Item, .id = "open", .text = "&Open",
                                       .accelerator = MenuAccelerator{2, "O"}});
      file.children.push_back(MenuSpec{.kind = MenuSpec::Kind::Check, .id = "check", .text = "&Check", .checked = true});
      bar.children.push_back(std::move(file));
      auto set = window_->set_menu(bar, [](const std::string& id) { say("menu " + id); });
      if (!set) say("error " + set.error());
    }
    report();
    if (about) platform_.show_about_dialog(window_.get(), "About Pellanova", "Pellanova 0.1.0");
    return platform_.loop().run();
  }

  void report() {
    HWND handle = FindWindowW(L"Window Class", L"Pellanova");
    wchar_t class_name[64] = {};
    GetClassNameW(handle, class_name, 64);
    RECT client{};
    GetClientRect(handle, &client);
    const auto small_icon = SendMessageW(handle, WM_GETICON, ICON_SMALL, 0);
    const PhysicalSize inner = window_->inner_size();
    say("title " + window_->title());
    say(std::string("class ") + (std::wcscmp(class_name, L"Window Class") == 0 ? "Window Class" : "?"));
    say("client " + std::to_string(client.right - client.left) + "x" + std::to_string(client.bottom - client.top));
    say("inner " + std::to_string(inner.width) + "x" + std::to_string(inner.height));
    say(std::string("small-icon ") + (small_icon != 0 ? "set" : "none"));
    say(std::string("theme ") + (window_->theme() == Theme::Dark ? "dark" : "light"));
    say("ready");
  }

  void resized(PhysicalSize) override {}
  void moved(PhysicalPosition) override {}
  void close_requested() override {
    say("close-requested");
    window_->destroy();
  }
  void destroyed() override {
    window_.reset();
    platform_.loop().exit(0);
  }
  void focus_changed(bool) override {}
  void scale_changed(double, PhysicalSize) override {}
  void theme_changed(Theme theme) override {
    (void)window_->set_theme(theme);
    say(std::string("theme-changed ") + (theme == Theme::Dark ? "dark" : "light"));
  }
  void drag_drop(const DragDrop&) override {}

 private:
  Platform& platform_;
  std::unique_ptr<Window> window_;
};

}  // namespace

int main(int argc, char** argv) {
  bool menu = false;
  bool about = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--menu") == 0) menu = true;
    if (std::strcmp(argv[i], "--about") == 0) about = true;
  }
  auto platform = pellanova::platform::win32::create_platform();
  if (!platform) {
    say("error " + platform.error());
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--layer-script") == 0) {
    std::fputs((*platform)->webview_layer_script().c_str(), stdout);
    return 0;
  }
  Host host(**platform);
  return host.run(menu, about);
}
