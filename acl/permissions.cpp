/*
 * Builds the permission catalogues from their source data and expands a grant over them into the
 * table that access checks read. build_permission_data runs the whole path: catalogues first, then
 * expand, which compiles the label patterns, follows the grant's references down to single
 * permissions and enters one rule under each full command name. Errors travel back as Result
 * values, and the first one ends the expansion without a partial table.
 */
#include "acl/permissions.hpp"

#include <cstdio>
#include <cstdlib>

namespace pellanova::acl {

namespace {

constexpr std::string_view core_prefix = "core:";
// Nesting of set references the expansion follows before it calls the data cyclic.
constexpr int max_reference_depth = 16;

// Both fields point into the catalogue table, which must stay alive and unchanged while the
// expansion results are in use.
struct Reached {
  std::string_view catalogue_key;
  const Permission* permission;
};

class Expansion {
 public:
  explicit Expansion(const CatalogueTable& catalogues) : catalogues_(catalogues) {}

  // A reference "<catalogue key>:<name>"; the key is everything before the last colon.
  Result<void> reference(std::string_view text, int depth) {
    // Searching from the right matters because keys contain colons themselves:
    // "core:window:default" splits into key "core:window" and name "default".
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return failure("permission reference without a catalogue: " + std::string(text));
    auto key = text.substr(0, colon);
    auto found = catalogues_.find(key);
    if (found == catalogues_.end()) return failure("unknown permission catalogue: " + std::string(key));
    return member(found->first, found->second, text.substr(colon + 1), depth);
  }

  std::vector<Reached> reached;

 private:
  // A name read within `catalogue`: its set, one of its permissions, or a reference from the start.
  Result<void> member(std::string_view key, const Catalogue& catalogue, std::string_view name, int depth) {
    // A grant's identifier starts at 0, so for core:default the member "core:path:default" is read
    // at 1 and "allow-resolve" at 2. A set that contains itself reaches 17 and fails here instead
    // of recursing without end.
    if (depth > max_reference_depth) return failure("permission sets nest too deeply at " + std::string(name));
    if (name == catalogue.default_set.identifier) {
      for (const auto& next : catalogue.default_set.members) {
        // A member with a colon is looked up from the whole table; a bare one stays within the
        // current catalogue.
        auto result = next.find(':') != std::string::npos ? reference(next, depth + 1)
                                                         : member(key, catalogue, next, depth + 1);
        if (!result) return result;
      }
      return {};
    }
    auto permission = catalogue.permissions.find(name);
    if (permission == catalogue.permissions.end()) {
      return failure("unknown permission " + std::string(name) + " in catalogue " + std::string(key));
    }
    // Repeats are not filtered: a permission reached by two routes is listed twice and later
    // yields two equal rules, which does not change a decision.
    reached.push_back({key, &permission->second});
    return {};
  }

  const CatalogueTable& catalogues_;
};

Result<std::vector<support::Glob>> compile_all(const std::vector<std::string>& patterns) {
  std::vector<support::Glob> globs;
  globs.reserve(patterns.size());
  for (const auto& pattern : patterns) {
    auto glob = support::Glob::compile(pattern);
    if (!glob) return failure("invalid label pattern " + pattern + ": " + glob.error());
    globs.push_back(std::move(*glob));
  }
  return globs;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  for (char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

CatalogueTable build_catalogues(std::span<const CatalogueSource> sources) {
  CatalogueTable table;
  for (const auto& source : sources) {
    Catalogue catalogue;
    catalogue.default_set.identifier = "default";
    catalogue.default_set.members.assign(source.default_set.begin(), source.default_set.end());
    for (auto command : source.commands) {
      Permission allow{permission_identifier("allow-", command), {std::string(command)}, {}};
      Permission deny{permission_identifier("deny-", command), {}, {std::string(command)}};
      // The map entry builds its key before its value, so the identifier is copied before the
      // permission is moved from.
      catalogue.permissions.emplace(allow.identifier, std::move(allow));
      catalogue.permissions.emplace(deny.identifier, std::move(deny));
    }
    table.emplace(std::string(source.key), std::move(catalogue));
  }
  return table;
}

// The webview list is empty, so access rests on the window label "main" and any web view in that
// window qualifies.
Grant program_grant() { return Grant{{"core:default"}, {"main"}, {}, LocalContext{}}; }

Result<RemoteContext> remote_context(std::string url_pattern) {
  auto pattern = urlpattern::UrlPattern::create(url_pattern);
  if (!pattern) return failure("invalid URL pattern " + url_pattern + ": " + pattern.error());
  auto shared = std::make_shared<const urlpattern::UrlPattern>(std::move(*pattern));
  return RemoteContext{std::move(url_pattern), std::move(shared)};
}

Result<AccessTable> expand(const CatalogueTable& catalogues, const Grant& grant) {
  auto windows = compile_all(grant.windows);
  if (!windows) return std::unexpected(windows.error());
  auto webviews = compile_all(grant.webviews);
  if (!webviews) return std::unexpected(webviews.error());
  RuleContext context = grant.context;
  // A remote context may arrive with just its text; building the pattern here makes a bad one fail
  // the expansion.
  if (const auto* remote = std::get_if<RemoteContext>(&grant.context); remote != nullptr && !remote->pattern) {
    auto built = remote_context(remote->url_pattern);
    if (!built) return std::unexpected(built.error());
    context = std::move(*built);
  }
  const AccessRule rule{std::move(context), std::move(*windows), std::move(*webviews)};

  Expansion expansion(catalogues);
  for (const auto& identifier : grant.identifiers) {
    if (auto result = expansion.reference(identifier, 0); !result) return std::unexpected(result.error());
  }

  AccessTable table;
  auto enter = [&](RuleMap& map, std::string_view key, const std::vector<std::string>& commands) {
    // The key "core:window" becomes "window" and "log" stays as it is, giving names such as
    // "plugin:window|inner_size", the form in which lookup receives them.
    auto plugin = key.starts_with(core_prefix) ? key.substr(core_prefix.size()) : key;
    for (const auto& command : commands) {
      std::string name = "plugin:";
      name.append(plugin).append("|").append(command);
      // Each name gets its own copy of the rule, while a remote URL pattern is shared between the
      // copies through its shared_ptr.
      map[std::move(name)].push_back(rule);
    }
  };
  for (const auto& [key, permission] : expansion.reached) {
    enter(table.allowed, key, permission->allowed);
    enter(table.denied, key, permission->denied);
  }
  return table;
}

PermissionData build_permission_data() {
  PermissionData data{build_catalogues(catalogue_sources()), {}};
  auto access = expand(data.catalogues, program_grant());
  if (!access) {
    std::fprintf(stderr, "the permission data does not expand: %s\n", access.error().c_str());
    std::abort();
  }
  // The table's command names are strings of its own, so it does not depend on the catalogues
  // stored beside it.
  data.access = std::move(*access);
  return data;
}

}  // namespace pellanova::acl
