/*
 * Checks the permission catalogues and how a grant expands into an access table. The first two
 * tests read the real data from `build_permission_data`, comparing its shape, its totals and its
 * granted commands with values written out here, so a change to the commands or the grant has to
 * be repeated in these numbers and lists. The last two feed small sources through
 * `build_catalogues` and then `expand`, which shows reference following, key handling and failures
 * apart from the real data.
 */
#include "acl/permissions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "acl/access.hpp"

namespace pellanova::acl {
namespace {

using namespace std::string_view_literals;

// The commands the single grant lets through, by plugin.
const std::map<std::string, std::vector<std::string>> granted_commands{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
             "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                "title"}},
};

// A command yields one allow and one deny permission, which is why 164 commands make 328
// permissions.
TEST(PermissionSet, CataloguesHoldTwoPermissionsPerCommand) {
  const auto data = build_permission_data();
  std::vector<std::string> keys;
  std::size_t commands = 0, permissions = 0;
  for (const auto& [key, catalogue] : data.catalogues) {
    keys.push_back(key);
    EXPECT_EQ(catalogue.default_set.identifier, "default");
    EXPECT_EQ(catalogue.default_set.description, "");
    for (const auto& [identifier, permission] : catalogue.permissions) {
      EXPECT_EQ(identifier, permission.identifier);
      ++permissions;
      // A permission names a single command, on one side or the other. Stopping here on failure
      // also protects the `[0]` accesses below.
      ASSERT_EQ(permission.allowed.size() + permission.denied.size(), 1u) << identifier;
      if (identifier.starts_with("allow-")) {
        ++commands;
        EXPECT_EQ(permission_identifier("allow-", permission.allowed[0]), identifier);
        // Looks for the deny twin of each allow permission. Together with the totals below, 164
        // allows among 328, this leaves no room for a deny without its allow.
        EXPECT_TRUE(catalogue.permissions.contains(permission_identifier("deny-", permission.allowed[0])));
      } else {
        EXPECT_EQ(permission_identifier("deny-", permission.denied[0]), identifier);
      }
    }
    // No default set holds a deny permission.
    for (const auto& member : catalogue.default_set.members) EXPECT_FALSE(member.starts_with("deny-")) << member;
  }
  // The keys are compared in iteration order, so the catalogues must also come out sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window", "log"}));
  EXPECT_EQ(commands, 164u);
  EXPECT_EQ(permissions, 328u);
  EXPECT_TRUE(data.catalogues.at("core").permissions.empty());
  // These 156 permissions stand for 78 window commands, of which `granted_commands` lists 28.
  EXPECT_EQ(data.catalogues.at("core:window").permissions.size(), 156u);

  // Every underscore is replaced, not only the first.
  EXPECT_EQ(permission_identifier("allow-", "set_icon_with_as_template"), "allow-set-icon-with-as-template");
  EXPECT_EQ(permission_identifier("deny-", "set_as_windows_menu_for_nsapp"), "deny-set-as-windows-menu-for-nsapp");
  EXPECT_TRUE(data.catalogues.at("core:tray").permissions.contains("allow-set-icon-with-as-template"));

  // Default sets keep their stored order.
  EXPECT_EQ(data.catalogues.at("core").default_set.members.front(), "core:path:default");
  EXPECT_EQ(data.catalogues.at("core:window").default_set.members.back(), "allow-internal-toggle-maximize");
}

TEST(PermissionSet, GrantExpandsIntoTheNinetyTwoCommandsAndNothingElse) {
  const auto data = build_permission_data();
  const auto& table = data.access;
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.application_commands);

  std::set<std::string> expected;
  for (const auto& [plugin, commands] : granted_commands) {
    for (const auto& command : commands) expected.insert("plugin:" + plugin + "|" + command);
  }
  // A name listed twice would vanish in the set, so the size is checked before the set is used for
  // comparison.
  ASSERT_EQ(expected.size(), 92u);
  std::set<std::string> actual;
  for (const auto& [name, rules] : table.allowed) {
    actual.insert(name);
    // One grant must leave one rule per command, even if several references led to it. The stop on
    // failure also protects `rules[0]`.
    ASSERT_EQ(rules.size(), 1u) << name;
    EXPECT_TRUE(std::holds_alternative<LocalContext>(rules[0].context)) << name;
    ASSERT_EQ(rules[0].windows.size(), 1u) << name;
    EXPECT_EQ(rules[0].windows[0].pattern(), "main");
    // Without a webview pattern, the window label alone can admit a call.
    EXPECT_TRUE(rules[0].webviews.empty()) << name;
  }
  EXPECT_EQ(actual, expected);

  // Every other command of the catalogues (72, plugin:log|log among them) is refused to the main window.
  std::size_t refused = 0;
  for (const auto& [key, catalogue] : data.catalogues) {
    // Only a leading `core:` is dropped: `core:window` becomes `window`, while `log` stays as it
    // is.
    auto plugin = key.starts_with("core:") ? key.substr(5) : key;
    for (const auto& [identifier, permission] : catalogue.permissions) {
      // Deny permissions have no allowed command; skipping them counts each command once.
      if (permission.allowed.empty()) continue;
      auto name = "plugin:" + plugin + "|" + permission.allowed[0];
      bool allowed = lookup(table, name, "main", "main", CallOrigin::local());
      EXPECT_EQ(allowed, expected.contains(name)) << name;
      if (!allowed) ++refused;
    }
  }
  // The 164 commands less the 92 granted ones.
  EXPECT_EQ(refused, 72u);
  EXPECT_FALSE(table.allowed.contains("plugin:log|log"));
}

// A small catalogue set to exercise the expansion itself.
constexpr std::array a_commands{"do_it"sv, "undo_it"sv};
// Mixes a permission of its own catalogue, written without a colon, with a reference into another
// catalogue.
constexpr std::array a_default{"allow-do-it"sv, "x:y:default"sv};
constexpr std::array xy_commands{"zap"sv};
// Holds both sides of one command, so `zap` lands in the allowed and the denied rules alike.
constexpr std::array xy_default{"deny-zap"sv, "allow-zap"sv};
// For catalogues that have a default set but no commands of their own.
constexpr std::array<std::string_view, 0> none{};
constexpr std::array umbrella_default{"core:a:default"sv};
// Refers to itself, a cycle that `expand` has to reject instead of following without end.
constexpr std::array loop_default{"core:loop:default"sv};

TEST(PermissionSet, ExpansionFollowsReferencesAndEntersDenies) {
  const CatalogueSource sources[] = {
      {"core", none, umbrella_default}, {"core:a", a_commands, a_default}, {"x:y", xy_commands, xy_default}};
  auto catalogues = build_catalogues(sources);
  // One reference fans out: `core:default` leads to `core:a:default`, which brings in
  // `allow-do-it` and `x:y:default`, and the latter brings in both `zap` permissions. The globs
  // `w*` and `hub` apply to windows and webviews in that order.
  auto table = expand(catalogues, Grant{{"core:default"}, {"w*"}, {"hub"}, LocalContext{}});
  ASSERT_TRUE(table) << table.error();
  // "x:y:default" resolves from the start: catalogue "x:y" (split at the last colon), not a member of core:a.
  EXPECT_EQ(table->allowed.size(), 2u);
  EXPECT_TRUE(table->allowed.contains("plugin:a|do_it"));
  EXPECT_TRUE(table->allowed.contains("plugin:x:y|zap"));  // only "core:" is taken off a key
  EXPECT_TRUE(table->denied.contains("plugin:x:y|zap"));
  // The catalogue has a permission for this command, but no default set on the path names it.
  EXPECT_FALSE(table->allowed.contains("plugin:a|undo_it"));

  // Globs on window labels; the webview pattern alone also admits a call; a matching deny wins.
  EXPECT_TRUE(lookup(*table, "plugin:a|do_it", "w1", "v", CallOrigin::local()));
  EXPECT_TRUE(lookup(*table, "plugin:a|do_it", "other", "hub", CallOrigin::local()));
  EXPECT_FALSE(lookup(*table, "plugin:a|do_it", "other", "v", CallOrigin::local()));
  // Both the window and the webview match the allow rule, so this refusal comes from the deny.
  EXPECT_FALSE(lookup(*table, "plugin:x:y|zap", "w1", "hub", CallOrigin::local()));

  // A single permission can be granted directly.
  auto direct = expand(catalogues, Grant{{"core:a:allow-undo-it"}, {"main"}, {}, LocalContext{}});
  ASSERT_TRUE(direct) << direct.error();
  // `undo_it` is outside the default set, and a size of 1 shows that a direct reference brings
  // nothing else along.
  EXPECT_EQ(direct->allowed.size(), 1u);
  EXPECT_TRUE(direct->allowed.contains("plugin:a|undo_it"));
}

TEST(PermissionSet, ExpansionRejectsBadReferences) {
  // `x:y` is left out on purpose, so `a_default` now points to a catalogue that does not exist.
  const CatalogueSource sources[] = {
      {"core:a", a_commands, a_default}, {"core:loop", none, loop_default}};
  auto catalogues = build_catalogues(sources);
  // In order: a reference without a catalogue, an absent catalogue, an unknown permission, a
  // default set with a broken reference inside, and a set that contains itself.
  for (auto reference : {"default", "core:default", "core:a:allow-nothing", "core:a:default" /* x:y missing */,
                         "core:loop:default"}) {
    // One bad reference fails the whole expansion: `core:a:default` is rejected although its
    // `allow-do-it` would resolve.
    EXPECT_FALSE(expand(catalogues, Grant{{reference}, {"main"}, {}, LocalContext{}})) << reference;
  }
}

}  // namespace
}  // namespace pellanova::acl
