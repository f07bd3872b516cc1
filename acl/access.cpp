/*
 * Turns a page URL into a local or remote origin and decides whether a named command may run for
 * it. The origin from classify_origin goes into access_allowed with the two labels; that asks
 * lookup for a matching rule and otherwise lets through just unprefixed commands from local pages.
 * The access table is read here and not changed. The mutable state is SchemeRegistry, whose names
 * sit behind a mutex while its version counter can be read without the lock.
 */
#include "acl/access.hpp"

#include <algorithm>

namespace pellanova::acl {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";
constexpr std::string_view localhost_suffix = ".localhost";

bool is_special_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// A host that names something: a domain, or the opaque host of a non-special scheme ("shell://localhost").
bool has_named_host(const url::Url& page) {
  return page.host_kind() == url::HostKind::Domain || page.host_kind() == url::HostKind::Opaque;
}

bool on_shell_host(const url::Url& page, const url::Url& shell_url) {
  return page.scheme() == shell_url.scheme() && has_named_host(page) && page.hostname() == shell_url.hostname();
}

// Unlike the shell host test, the port counts here: with an application URL on port 4000 of
// localhost, a page on port 5000 of localhost does not match. An application URL that cannot be a
// base matches no page.
bool same_site(const url::Url& page, const url::Url& application_url) {
  return application_url.can_be_base() && page.scheme() == application_url.scheme() &&
         page.host_kind() == application_url.host_kind() && page.hostname() == application_url.hostname() &&
         page.port_number() == application_url.port_number();
}

bool on_registered_scheme(const url::Url& page, const url::Url& shell_url, const SchemeRegistry& registry) {
  if (registry.empty() || !has_named_host(page)) return false;
  auto host = page.hostname();
  // "http://<name>.localhost/": the shell's scheme with the name before ".localhost".
  if (page.scheme() == shell_url.scheme() && host.ends_with(localhost_suffix)) {
    // "assets.localhost" has 16 characters and the suffix 10, so "assets" is looked up. The result
    // is final: a miss here does not go on to the second form.
    return registry.contains(host.substr(0, host.size() - localhost_suffix.size()));
  }
  // "<name>://localhost/": where the backend addresses its schemes by name on the shell's host.
  if (!is_special_web_scheme(shell_url.scheme()) && host == shell_url.hostname()) {
    return registry.contains(page.scheme());
  }
  return false;
}

bool context_matches(const RuleContext& context, const CallOrigin& origin) {
  if (const auto* remote = std::get_if<RemoteContext>(&context)) {
    return !origin.is_local() && remote->pattern != nullptr && remote->pattern->test(origin.page_url);
  }
  return origin.is_local();
}

// An empty pattern list matches no label, so a rule with no webview patterns depends on its window
// patterns alone.
bool any_matches(const std::vector<support::Glob>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [&](const support::Glob& glob) { return glob.matches(label); });
}

std::string with_value(std::string_view before, std::string_view value, std::string_view after) {
  std::string text;
  text.reserve(before.size() + value.size() + after.size());
  text.append(before).append(value).append(after);
  return text;
}

}  // namespace

void SchemeRegistry::add(std::string name) {
  std::lock_guard lock(mutex_);
  names_.insert(std::move(name));
  // The version rises after the insert and under the same lock, so a reader that sees the new
  // number also finds the new name. Adding a name twice still raises it.
  version_.fetch_add(1, std::memory_order_release);
}

bool SchemeRegistry::empty() const {
  std::lock_guard lock(mutex_);
  return names_.empty();
}

bool SchemeRegistry::contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return names_.contains(name);
}

CallOrigin classify_origin(const url::Url& page, const url::Url& application_url, const url::Url& shell_url,
                           const SchemeRegistry& registry) {
  if (on_shell_host(page, shell_url) || same_site(page, application_url) ||
      on_registered_scheme(page, shell_url, registry)) {
    return CallOrigin::local();
  }
  return CallOrigin::remote(std::string(page.href()));
}

bool lookup(const AccessTable& table, std::string_view command, std::string_view window_label,
            std::string_view webview_label, const CallOrigin& origin) {
  // Deny entries are tested before allow entries and by context alone; their window and webview
  // patterns are not consulted.
  if (auto denied = table.denied.find(command); denied != table.denied.end()) {
    if (std::ranges::any_of(denied->second, [&](const AccessRule& rule) { return context_matches(rule.context, origin); })) {
      return false;
    }
  }
  auto allowed = table.allowed.find(command);
  if (allowed == table.allowed.end()) return false;
  return std::ranges::any_of(allowed->second, [&](const AccessRule& rule) {
    // One label is enough. With windows {"main"} and no webviews, a web view labelled "side"
    // hosted in "main" passes through the window test.
    return context_matches(rule.context, origin) &&
           (any_matches(rule.webviews, webview_label) || any_matches(rule.windows, window_label));
  });
}

CommandName split_command_name(std::string_view name) {
  if (!name.starts_with(plugin_prefix)) return {};
  auto rest = name.substr(plugin_prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  auto command = rest.substr(bar + 1);
  // "plugin:window|close|x" gives plugin "window" and command "close". Without a second bar, find
  // returns npos and substr keeps the whole rest. The parts are views into the argument, which
  // must outlive them.
  return {true, rest.substr(0, bar), command.substr(0, command.find('|'))};
}

bool access_allowed(const AccessTable& table, std::string_view command, std::string_view window_label,
                    std::string_view webview_label, const CallOrigin& origin) {
  // Decided before the lookup, so neither allow nor deny entries in the table affect this command.
  if (command == channel_fetch_command) return origin.is_local();
  if (lookup(table, command, window_label, webview_label, origin)) return true;
  // A refused lookup stops plugin commands, checked application commands and every remote call.
  return !(split_command_name(command).is_plugin || table.application_commands || !origin.is_local());
}

std::string not_allowed_text(std::string_view command) { return with_value("Command ", command, " not allowed by ACL"); }
std::string plugin_not_found_text(std::string_view plugin) { return with_value("plugin ", plugin, " not found"); }
std::string command_not_found_text(std::string_view command) { return with_value("Command ", command, " not found"); }

}  // namespace pellanova::acl
