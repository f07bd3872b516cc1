#pragma once
// The running shell as commands and the bridge see it: the application context, the platform, the
// windows and web views, the plugin list, the run's invoke key, events and channels.
// Owned by app/ for the whole run; every member is used on the main thread unless said otherwise.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "runtime/plugin.hpp"
#include "runtime/resource_table.hpp"
#include "runtime/documents.hpp"

namespace pellanova {

struct ApplicationContext;
struct WindowEntry;
class EventHub;     // bridge/events.hpp (the layer above)
class ChannelStore; // bridge/channel.hpp
class CallHandler;  // bridge/call_handler.hpp: origin, invoke key, access check, dispatch
namespace menu {
class Node;         // plugins/menu_model.hpp
}

// The menus shown: the application menu, and window menus by window label (kept for the run, so a window
// made later shows them at once). Changed by the menu commands; main thread only.
struct MenuState {
  std::shared_ptr<menu::Node> app_menu;
  std::map<std::string, std::shared_ptr<menu::Node>, std::less<>> window_menus;
};

// The sinks are declared before the native objects so that they outlive them: a backend may still
// report to its sink while its native object is torn down. Web views go before their window.
struct WebViewRecord {
  std::string label;
  std::string window_label;
  std::unique_ptr<platform::WebViewEvents> sink;
  std::unique_ptr<platform::WebView> native;  // null once the page's window.close() removed it
  ResourceTable resources;
  Documents documents;  // as the backend reports them
};

struct WindowRecord {
  std::string label;
  std::unique_ptr<platform::WindowEvents> sink;
  std::unique_ptr<platform::Window> native;
  std::vector<std::shared_ptr<WebViewRecord>> webviews;
  ResourceTable resources;
};

class Shell {
 public:
  Shell(const ApplicationContext& context, platform::Platform& platform, std::string invoke_key,
        std::string invoke_initialization_script);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const ApplicationContext& context() const { return context_; }
  platform::Platform& platform() { return platform_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const std::string& invoke_initialization_script() const { return invoke_initialization_script_; }

  // Plugins, in registration order. Registration replaces a plugin of the same name and appends.
  Result<void> register_plugin(Plugin plugin);
  const Plugin* plugin(std::string_view name) const;
  const std::vector<Plugin>& plugins() const { return plugins_; }

  // Windows and web views by label. Lookups return null when there is none.
  std::shared_ptr<WindowRecord> window(std::string_view label) const;
  std::shared_ptr<WebViewRecord> webview(std::string_view label) const;
  std::vector<std::shared_ptr<WindowRecord>> windows() const;
  std::vector<std::shared_ptr<WebViewRecord>> webviews() const;
  void add_window(std::shared_ptr<WindowRecord> window);
  // Forgets a destroyed window; when it was the last one the loop is told to exit with code 0.
  // The record itself is released by a task posted to the loop, so a native callback that calls this
  // may still touch its own objects until it returns.
  void remove_window(std::string_view label);

  // The bridge's run-wide tables. The bridge makes them for the shell right after it is constructed
  // (`attach_bridge`, bridge/attach.hpp), before anything else uses it; they live as long as the shell.
  struct BridgeTables {
    std::shared_ptr<EventHub> events;
    std::shared_ptr<ChannelStore> channels;
    std::shared_ptr<CallHandler> calls;
  };
  void attach(BridgeTables tables);
  EventHub& events() { return *events_; }
  ChannelStore& channels() { return *channels_; }
  CallHandler& calls() { return *calls_; }

  // Runs `task` on the main loop later, unless the shell is gone by then. Callable from any thread.
  void post(std::move_only_function<void(Shell&)> task);

  MenuState& menus() { return menus_; }

  // Clears every resource table (window and web view) at exit.
  void clear_resources();

 private:
  const ApplicationContext& context_;
  platform::Platform& platform_;
  std::string invoke_key_;
  std::string invoke_initialization_script_;
  mutable std::mutex plugins_mutex_;
  mutable std::mutex windows_mutex_;
  std::vector<Plugin> plugins_;
  std::vector<std::shared_ptr<WindowRecord>> windows_;
  // Removed windows wait here until the loop releases them (or the shell goes).
  std::vector<std::shared_ptr<WindowRecord>> released_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  MenuState menus_;
  // Attached once, for the shell's whole life; shared pointers, so that this layer, below the bridge,
  // needs only their declarations to release them.
  std::shared_ptr<EventHub> events_;
  std::shared_ptr<ChannelStore> channels_;
  std::shared_ptr<CallHandler> calls_;
};

}  // namespace pellanova
