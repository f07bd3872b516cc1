#pragma once
// The decisions every page call passes before a command runs: where the page comes from (its origin),
// whether the access table lets this command run in this window for that origin, how a command name
// splits into plugin and command, and the texts of a refusal. Pure decisions: the call handling in
// bridge/ applies them to a live call.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "acl/permissions.hpp"
#include "support/url/url.hpp"

namespace pellanova::acl {

// Where a call comes from: the application's own pages, or anything else (with the page URL).
struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  std::string page_url;  // remote only: the page URL as the transport delivered it

  static CallOrigin local() { return {Kind::Local, {}}; }
  static CallOrigin remote(std::string page_url) { return {Kind::Remote, std::move(page_url)}; }
  bool is_local() const { return kind == Kind::Local; }
};

// Extra URI schemes the application registers for its own content (none in this program).
class SchemeRegistry {
 public:
  void add(std::string name);
  bool empty() const;
  bool contains(std::string_view name) const;
  // Changes with every registration, so a remembered classification can tell that it is stale.
  std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> version_{0};
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> names_;
};

// Classifies a page as local when one of these holds, in this order: it is on the shell's own host
// (scheme and host of `shell_url`, any port and path); it has the application URL's scheme, host and
// port; it is on the host of a registered scheme. `shell_url` is the shell's own origin as the
// backend addresses it for this page ("http://shell.localhost/" or its https form on Windows,
// "shell://localhost/" on Linux): the caller picks the https form for a page whose scheme is https.
CallOrigin classify_origin(const url::Url& page, const url::Url& application_url, const url::Url& shell_url,
                           const SchemeRegistry& registry);

// Whether the access table lets `command` (the whole name as sent) run for a web view labelled
// `webview_label` in a window labelled `window_label` and a page of `origin`. A deny entry whose
// context matches wins; a local rule matches local pages only, a remote rule only remote pages whose
// URL matches its URL pattern.
bool lookup(const AccessTable& table, std::string_view command, std::string_view window_label,
            std::string_view webview_label, const CallOrigin& origin);

// A command name split: "plugin:<plugin>|<command>[|ignored]" or an application command.
struct CommandName {
  bool is_plugin = false;
  std::string_view plugin;   // possibly empty
  std::string_view command;  // empty when there is no "|"
};
CommandName split_command_name(std::string_view name);

// The channel fetch command: needs no permission from a local page, and is refused from a remote one.
inline constexpr std::string_view channel_fetch_command = "plugin:__SHELL_CHANNEL__|fetch";

// The access check of one call: the lookup, the channel fetch rule and the application-command flag.
// False means the call is refused with not_allowed_text(command).
bool access_allowed(const AccessTable& table, std::string_view command, std::string_view window_label,
                    std::string_view webview_label, const CallOrigin& origin);

// The refusal texts.
std::string not_allowed_text(std::string_view command);      // "Command {} not allowed by ACL"
std::string plugin_not_found_text(std::string_view plugin);  // "plugin {} not found"
std::string command_not_found_text(std::string_view command);  // "Command {} not found"

}  // namespace pellanova::acl
