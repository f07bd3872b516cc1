// The permission catalogues' source data, built from the command table: each catalogue's commands (byte
// order) and the members of its default set (stored order); the umbrella catalogue "core" has no
// commands and a default set of the others' default sets. Permissions are derived from the commands by
// the identifier rule.
#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "acl/command_table.hpp"
#include "acl/permissions.hpp"

namespace pellanova::acl {

namespace {

using namespace std::string_view_literals;

constexpr std::array core_default{
    "core:path:default"sv,    "core:event:default"sv, "core:window:default"sv,
    "core:webview:default"sv, "core:app:default"sv,   "core:image:default"sv,
    "core:resources:default"sv, "core:menu:default"sv, "core:tray:default"sv,
};

struct Sources {
  std::deque<std::string> identifiers;  // the default sets' "allow-..." texts, stable in place
  std::vector<std::vector<std::string_view>> commands, defaults;
  std::vector<CatalogueSource> sources;

  Sources() {
    std::vector<std::string_view> keys{"core"};
    for (const CommandRow& row : command_table()) {
      if (std::ranges::find(keys, row.catalogue) == keys.end()) keys.push_back(row.catalogue);
    }
    std::ranges::sort(keys);
    commands.resize(keys.size());
    defaults.resize(keys.size());
    for (const CommandRow& row : command_table()) {
      const auto index = static_cast<std::size_t>(std::ranges::find(keys, row.catalogue) - keys.begin());
      commands[index].push_back(row.command);
      if (row.access == CommandAccess::ByDefault) {
        defaults[index].push_back(identifiers.emplace_back(permission_identifier("allow-", row.command)));
      }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == "core") defaults[i].assign(core_default.begin(), core_default.end());
      std::ranges::sort(commands[i]);
      sources.push_back({keys[i], commands[i], defaults[i]});
    }
  }
};

}  // namespace

std::span<const CatalogueSource> catalogue_sources() {
  static const Sources built;
  return built.sources;
}

}  // namespace pellanova::acl
