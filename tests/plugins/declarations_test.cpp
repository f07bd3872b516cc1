// The commands as the plugins attach their bodies, against the command table and what is built from it:
// the permission catalogues (every command and the default sets) and the transport's byte-carrying
// arguments; and the start-up check that refuses a body without a row or an answered row without a body.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acl/access.hpp"
#include "acl/command_table.hpp"
#include "acl/permissions.hpp"
#include "bridge/channel.hpp"
#include "bridge/transport.hpp"
#include "app/plugins.hpp"
#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using Names = std::set<std::string>;

// "allow-" and the command with '_' as '-': the identifier of the permission that allows it.
std::string allow_identifier(std::string_view command) {
  std::string identifier = "allow-" + std::string(command);
  std::ranges::replace(identifier, '_', '-');
  return identifier;
}

// The plugin a catalogue belongs to: "core:window" -> "window", "log" -> "log".
std::string plugin_of(std::string_view catalogue) {
  return std::string(catalogue.starts_with("core:") ? catalogue.substr(5) : catalogue);
}

class DeclarationsTest : public ::testing::Test {
 protected:
  testing::ShellFixture f{testing::ShellFixtureOptions{.create_main_window = false}};
};

TEST_F(DeclarationsTest, EveryCatalogueCommandIsDeclaredOrListedAsUnanswered) {
  for (const acl::CatalogueSource& source : acl::catalogue_sources()) {
    if (source.key == "core") continue;  // the umbrella catalogue: a default set and no commands
    const std::string plugin_name = plugin_of(source.key);
    SCOPED_TRACE(plugin_name);
    const Plugin* plugin = f.shell.plugin(plugin_name);

    Names declared, declared_by_default, unanswered;
    if (plugin != nullptr) {
      for (const auto& [name, command] : plugin->commands) {
        EXPECT_EQ(name, command.name);
        declared.insert(name);
        const acl::CommandRow* row = acl::find_command(plugin_name, name);
        ASSERT_NE(row, nullptr) << name;
        if (row->access == acl::CommandAccess::ByDefault) declared_by_default.insert(allow_identifier(name));
      }
    }
    bool whole_plugin_unanswered = true;
    for (const acl::CommandRow& row : acl::command_table()) {
      if (row.plugin() != plugin_name) continue;
      if (row.unanswered.empty()) {
        whole_plugin_unanswered = false;
        continue;
      }
      EXPECT_FALSE(declared.contains(std::string(row.command))) << row.command << " is declared";
      unanswered.emplace(row.command);
    }
    // A whole plugin left out must not exist.
    if (whole_plugin_unanswered) {
      EXPECT_EQ(plugin, nullptr);
    }

    Names catalogue(source.commands.begin(), source.commands.end());
    Names answered_or_not = declared;
    answered_or_not.insert(unanswered.begin(), unanswered.end());
    EXPECT_EQ(answered_or_not, catalogue);

    // The default set: the "allow-..." permissions of the declared commands allowed by default, and of
    // unanswered ones.
    Names default_of_declared;
    for (std::string_view member : source.default_set) {
      const bool of_unanswered = std::ranges::any_of(
          unanswered, [member](const std::string& name) { return allow_identifier(name) == member; });
      if (!of_unanswered) default_of_declared.emplace(member);
    }
    EXPECT_EQ(declared_by_default, default_of_declared);
  }
}

TEST_F(DeclarationsTest, EveryPluginHasACatalogueButTheChannelPlugin) {
  Names catalogued;
  for (const acl::CatalogueSource& source : acl::catalogue_sources()) catalogued.insert(plugin_of(source.key));
  for (const Plugin& plugin : f.shell.plugins()) {
    if (plugin.name == kChannelPluginName) {
      // Its one command is allowed by the access check itself, to local pages.
      ASSERT_EQ(plugin.commands.size(), 1u);
      EXPECT_EQ("plugin:" + plugin.name + "|" + plugin.commands.begin()->first, acl::channel_fetch_command);
      continue;
    }
    EXPECT_TRUE(catalogued.contains(plugin.name)) << plugin.name;
  }
}

TEST_F(DeclarationsTest, ByteCarryingArgumentsAreTheTransports) {
  std::map<std::string, std::vector<std::string_view>> declared;
  for (const Plugin& plugin : f.shell.plugins()) {
    for (const auto& [name, command] : plugin.commands) {
      const std::string full = "plugin:" + plugin.name + "|" + name;
      const acl::CommandRow* row = acl::find_command(plugin.name, name);
      const auto members = row != nullptr ? row->byte_members : std::span<const std::string_view>{};
      const auto transport = byte_array_members(full);
      EXPECT_TRUE(std::ranges::equal(members, transport)) << full;
      if (!members.empty()) declared[full].assign(members.begin(), members.end());
    }
  }
  // The pixels of a new image are the one such argument.
  EXPECT_EQ(declared, (std::map<std::string, std::vector<std::string_view>>{{"plugin:image|new", {"rgba"}}}));
}

TEST(CommandTable, StartUpRefusesABodyWithoutARowAndARowWithoutABody) {
  const auto body = [](Invocation&) -> Result<Reply> { return Json(nullptr); };
  struct Case {
    const char* what;
    std::function<void(std::vector<Plugin>&)> change;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"the built-in plugins", [](std::vector<Plugin>&) {}, ""},
      {"a body without a row", [&](std::vector<Plugin>& plugins) { plugins[0].add({"no_such_command", body}); },
       "plugin:path|no_such_command has a body but no row in the command table"},
      {"a body for an unanswered row",
       [&](std::vector<Plugin>& plugins) { plugins.push_back(Plugin{.name = "tray"}); plugins.back().add({"new", body}); },
       "plugin:tray|new has a body but its row says none answers it"},
      {"a row without a body", [](std::vector<Plugin>& plugins) { plugins[0].commands.erase("join"); },
       "plugin:path|join has a row in the command table but no body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Plugin> plugins = app::core_plugins();
    ASSERT_EQ(plugins[0].name, "path");
    c.change(plugins);
    const auto checked = app::check_command_table(plugins);
    if (*c.error == '\0') {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace pellanova
