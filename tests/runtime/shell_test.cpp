// The Shell's own tables: the plugin list and the window list.
#include "runtime/shell.hpp"

#include <gtest/gtest.h>

#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using pellanova::testing::ShellFixture;

// Flattens the plugin list to names in list order, so the tests can compare both membership and
// position in one equality check.
std::vector<std::string> plugin_names(const Shell& shell) {
  std::vector<std::string> names;
  for (const auto& plugin : shell.plugins()) names.push_back(plugin.name);
  return names;
}

// Registering a name already in the table drops the old entry and appends the new one: "window"
// moves from third place to last, while the others keep their relative order and the count stays
// at nine.
TEST(Shell, PluginsKeepTheirOrderAndRegistrationReplacesByNameAtTheEnd) {
  ShellFixture f;
  EXPECT_EQ(plugin_names(f.shell), (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources",
                                                             "image", "menu", "__SHELL_CHANNEL__"}));
  // Starts as a string, so the null check below passes only if the initialiser ran and was handed
  // a null configuration.
  Json seen = "unset";
  Plugin again{"window", {}, [&](Shell&, const Json& config) -> Result<void> {
                 seen = config;
                 return {};
               }};
  ASSERT_TRUE(f.shell.register_plugin(again));
  EXPECT_TRUE(seen.is_null());  // no configuration entry
  EXPECT_EQ(plugin_names(f.shell), (std::vector<std::string>{"path", "event", "webview", "app", "resources", "image",
                                                             "menu", "__SHELL_CHANNEL__", "window"}));

  // An initialiser that fails makes register_plugin fail with the same error text, and the plugin
  // must not be findable by name afterwards.
  Plugin failing{"broken", {}, [](Shell&, const Json&) -> Result<void> { return std::unexpected(std::string("no")); }};
  auto registered = f.shell.register_plugin(failing);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "no");
  EXPECT_EQ(f.shell.plugin("broken"), nullptr);
}

TEST(Shell, RegistrationInitialisesAPluginWithItsConfigurationEntry) {
  ShellFixture f({.adjust_context = [](ApplicationContext& context) {
    context.configuration.plugins["window"] = Json{{"kept", 1}};
  }});
  // Starts as null, so the comparison at the end proves that the initialiser ran and received the
  // entry stored under the plugin's own name.
  Json seen;
  Plugin again{"window", {}, [&](Shell&, const Json& config) -> Result<void> {
                 seen = config;
                 return {};
               }};
  ASSERT_TRUE(f.shell.register_plugin(again));
  EXPECT_EQ(seen, (Json{{"kept", 1}}));
}

TEST(Shell, ClearResourcesEmptiesEveryWindowAndWebViewTable) {
  ShellFixture f;
  struct Thing : Resource {};
  auto window = f.shell.window("main");
  auto view = f.shell.webview("main");
  // The handles are kept so that the lookups after clearing ask for exactly the entries added
  // here; get answers null for a handle that is no longer in the table.
  const auto in_window = *window->resources.add(std::make_shared<Thing>());
  const auto in_view = *view->resources.add(std::make_shared<Thing>());
  f.shell.clear_resources();
  EXPECT_EQ(window->resources.get(in_window), nullptr);
  EXPECT_EQ(view->resources.get(in_view), nullptr);
}

}  // namespace
}  // namespace pellanova
