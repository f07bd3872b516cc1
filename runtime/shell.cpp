/*
 * Holds the run's plugins, window records and bridge tables, and hands work to the main loop.
 * Plugins and windows have a mutex each; window and web view lookups copy shared pointers out
 * under it, so a found record outlives its removal from the list. A removed window moves from
 * windows_ to released_ and is let go by a posted task or by the destructor. Posted tasks depend
 * on alive_, which the destructor drops first.
 */
#include "runtime/shell.hpp"

#include <algorithm>
#include <cassert>

#include "context/application_context.hpp"

namespace pellanova {

Shell::Shell(const ApplicationContext& context, platform::Platform& platform, std::string invoke_key,
             std::string invoke_initialization_script)
    : context_(context),
      platform_(platform),
      invoke_key_(std::move(invoke_key)),
      invoke_initialization_script_(std::move(invoke_initialization_script)) {}

void Shell::attach(BridgeTables tables) {
  assert(!events_ && tables.events && tables.channels && tables.calls && "the bridge is attached once");
  events_ = std::move(tables.events);
  channels_ = std::move(tables.channels);
  calls_ = std::move(tables.calls);
}

Shell::~Shell() {
  // Windows go first: their sinks may still reach the tables below while they are torn down.
  alive_.reset();
  std::vector<std::shared_ptr<WindowRecord>> gone;
  {
    std::lock_guard lock(windows_mutex_);
    gone.swap(windows_);
    gone.insert(gone.end(), released_.begin(), released_.end());
    released_.clear();
  }
  // Destroyed outside the lock, since a sink called during teardown may look windows up and would
  // block on windows_mutex_.
  gone.clear();
}

Result<void> Shell::register_plugin(Plugin plugin) {
  // A plugin is initialised with its configuration entry, null when it has none (this program configures
  // no plugin); an initialisation error ends its registration.
  if (plugin.initialize) {
    const auto& entries = context_.configuration.plugins;
    const auto entry = entries.find(plugin.name);
    const Json config = entry == entries.end() ? Json() : entry->second;
    // Runs before plugins_mutex_ is taken, so an initializer may itself use plugin(); on failure
    // an earlier plugin of the same name stays registered.
    if (auto initialized = plugin.initialize(*this, config); !initialized) return initialized;
  }
  std::lock_guard lock(plugins_mutex_);
  // Registering A again in the list A, B gives B, A: the replacement goes to the end.
  std::erase_if(plugins_, [&](const Plugin& existing) { return existing.name == plugin.name; });
  plugins_.push_back(std::move(plugin));
  return {};
}

const Plugin* Shell::plugin(std::string_view name) const {
  std::lock_guard lock(plugins_mutex_);
  auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const Plugin& p) { return p.name == name; });
  // Points into plugins_, so a later registration may invalidate it.
  return it == plugins_.end() ? nullptr : &*it;
}

std::shared_ptr<WindowRecord> Shell::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& record : windows_) {
    if (record->label == label) return record;
  }
  return nullptr;
}

std::shared_ptr<WebViewRecord> Shell::webview(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& record : windows_) {
    for (const auto& view : record->webviews) {
      if (view->label == label) return view;
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<WindowRecord>> Shell::windows() const {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

std::vector<std::shared_ptr<WebViewRecord>> Shell::webviews() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<WebViewRecord>> all;
  for (const auto& record : windows_) all.insert(all.end(), record->webviews.begin(), record->webviews.end());
  return all;
}

void Shell::add_window(std::shared_ptr<WindowRecord> window) {
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(std::move(window));
}

void Shell::remove_window(std::string_view label) {
  std::shared_ptr<WindowRecord> removed;
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& r) { return r->label == label; });
    // Repeating a removal ends here and does not ask the loop to exit again.
    if (it == windows_.end()) return;
    removed = std::move(*it);
    windows_.erase(it);
    last = windows_.empty();
  }
  // Released from the loop, after the native callback that reported the destruction has returned.
  {
    std::lock_guard lock(windows_mutex_);
    released_.push_back(std::move(removed));
  }
  post([](Shell& shell) {
    std::vector<std::shared_ptr<WindowRecord>> gone;
    {
      std::lock_guard lock(shell.windows_mutex_);
      // Takes every waiting record, so after two removals the first task may release both and the
      // second finds none; they are destroyed once the inner lock has ended.
      gone.swap(shell.released_);
    }
  });
  if (last) platform_.loop().exit(0);
}

void Shell::post(std::move_only_function<void(Shell&)> task) {
  // The weak pointer expires when the destructor resets alive_, so a task still queued then is
  // skipped without touching the shell.
  platform_.loop().post([this, alive = std::weak_ptr<int>(alive_), task = std::move(task)]() mutable {
    if (alive.lock()) task(*this);
  });
}

void Shell::clear_resources() {
  // windows() returns a copy, so windows_mutex_ is not held while resources are destroyed.
  for (const auto& record : windows()) {
    record->resources.clear();
    for (const auto& view : record->webviews) view->resources.clear();
  }
}

}  // namespace pellanova
