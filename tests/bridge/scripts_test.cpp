// The script list of a web view: order, inserted values, and where the invoke key may appear.
#include "bridge/scripts.hpp"

#include <gtest/gtest.h>

#include "platform/headless/headless.hpp"

namespace pellanova {
namespace {

using platform::headless::Flavor;
using platform::headless::HeadlessPlatform;

TEST(BridgeScripts, OrderAndInsertedValuesPerPlatform) {
  const std::string key = "0123456789abcdefghij";
  for (Flavor flavor : {Flavor::Linux, Flavor::Windows}) {
    HeadlessPlatform platform;
    platform.set_flavor(flavor);
    std::string init = render_invoke_initialization_script(platform.os_name(), key, platform.scheme_base("ipc", false));
    auto scripts = bridge_scripts(platform, init, "main", "wébview/1");
    ASSERT_EQ(scripts.size(), 8u);
    EXPECT_EQ(scripts[0], platform.webview_layer_script());
    EXPECT_EQ(scripts[2], init);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      EXPECT_EQ(scripts[i].find("__TEMPLATE_"), std::string::npos) << i;
      // The key is in the invoke initialization script only, as a local constant's value.
      EXPECT_EQ(scripts[i].find(key) != std::string::npos, i == 2) << i;
    }
    EXPECT_NE(init.find("const __SHELL_INVOKE_KEY__ = \"" + key + "\";"), std::string::npos);
    EXPECT_NE(init.find(flavor == Flavor::Windows ? "\"http://ipc.localhost/\"" : "\"ipc://localhost/\""),
              std::string::npos);
    EXPECT_NE(scripts[3].find(R"(currentWindow: { label: "main" })"), std::string::npos);
    EXPECT_NE(scripts[3].find(R"(currentWebview: { label: "wébview/1" })"), std::string::npos);
    // convertFileSrc joins the two halves of the backend's address form around the protocol name.
    const char* halves = flavor == Flavor::Windows ? "const schemePrefix = \"http://\";\nconst schemeSuffix = \".localhost/\";"
                                                   : "const schemePrefix = \"\";\nconst schemeSuffix = \"://localhost/\";";
    EXPECT_NE(scripts[4].find(halves), std::string::npos);
    EXPECT_NE(scripts[4].find("__internal_unstable_listeners_function_id__"), std::string::npos);
    EXPECT_NE(scripts[5].find(flavor == Flavor::Windows ? R"({ sep: "\\", delimiter: ";" })" : R"({ sep: "/", delimiter: ":" })"),
              std::string::npos);
    EXPECT_NE(scripts[6].find("__SHELL_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
    EXPECT_NE(scripts[7].find("data-shell-drag-region"), std::string::npos);
  }
}

TEST(BridgeScripts, TemplateValuesAreInsertedInOnePass) {
  EXPECT_EQ(render_template("a(__TEMPLATE_x__, __TEMPLATE_y__)", {{"x", "\"__TEMPLATE_y__\""}, {"y", "2"}}),
            "a(\"__TEMPLATE_y__\", 2)");
}

}  // namespace
}  // namespace pellanova
