// The commands as the plugins declare them, against the data that names them elsewhere: the permission
// catalogues (every command and the default sets) and the transport's byte-carrying arguments.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acl/access.hpp"
#include "acl/permissions.hpp"
#include "bridge/channel.hpp"
#include "bridge/transport.hpp"
#include "plugins/unanswered.hpp"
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
        if (command.access == CommandAccess::ByDefault) declared_by_default.insert(allow_identifier(name));
      }
    }
    for (const UnansweredCommand& entry : unanswered_commands()) {
      if (entry.plugin != plugin_name) continue;
      EXPECT_FALSE(entry.reason.empty());
      if (entry.command.empty()) {
        // A whole plugin left out: it must not exist, and all of its catalogue is unanswered.
        EXPECT_EQ(plugin, nullptr);
        for (std::string_view command : source.commands) unanswered.emplace(command);
      } else {
        EXPECT_FALSE(declared.contains(std::string(entry.command))) << entry.command << " is declared";
        unanswered.emplace(entry.command);
      }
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
      const auto transport = byte_array_members(full);
      EXPECT_TRUE(std::ranges::equal(command.byte_members, transport)) << full;
      if (!command.byte_members.empty()) {
        declared[full].assign(command.byte_members.begin(), command.byte_members.end());
      }
    }
  }
  // The pixels of a new image are the one such argument.
  EXPECT_EQ(declared, (std::map<std::string, std::vector<std::string_view>>{{"plugin:image|new", {"rgba"}}}));
}

}  // namespace
}  // namespace pellanova
