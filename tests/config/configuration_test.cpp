/*
 * Pins the values that make_configuration() gives without arguments, and checks how it fails on a
 * URL that does not parse. The first test takes one configuration object and walks through its
 * sections, from the product fields to the window, build, security and packaging. The failure test
 * runs the builder on a thread of its own, because the fault ends the thread that builds, and then
 * reads the report from stderr. The last test ties effect names to their enumerators.
 */
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "support/thread.hpp"

namespace pellanova {
namespace {

TEST(ConfigurationTest, ValuesOfThisProgram) {
  const auto configuration = make_configuration();
  EXPECT_EQ(configuration.product, "Pellanova");
  EXPECT_EQ(configuration.version, "0.1.0");
  EXPECT_EQ(configuration.identifier, "com.dovask.pellanova");
  EXPECT_FALSE(configuration.schema.has_value());
  EXPECT_FALSE(configuration.main_binary_name.has_value());
  EXPECT_FALSE(configuration.tray_icon.has_value());
  EXPECT_FALSE(configuration.with_global_api);
  EXPECT_TRUE(configuration.plugins.empty());

  // An assertion, since windows[0] is read below and would be out of bounds on an empty list.
  ASSERT_EQ(configuration.windows.size(), 1u);
  WindowEntry expected;  // every default but the title
  expected.title = "Pellanova";
  EXPECT_EQ(configuration.windows[0], expected);
  EXPECT_EQ(configuration.windows[0].label, "main");
  EXPECT_EQ(configuration.windows[0].url.text(), "index.html");

  const auto& frontend = configuration.build.frontend;
  // The && keeps as_url() from being reached on an empty optional, and the assertion ends the test
  // before the lines below dereference either one.
  ASSERT_TRUE(frontend.has_value() && frontend->as_url());
  EXPECT_EQ(frontend->as_url()->scheme(), "https");
  EXPECT_EQ(frontend->as_url()->pathname(), "/auth/login");
  const auto& development = configuration.build.development_url;
  ASSERT_TRUE(development.has_value());
  EXPECT_EQ(development->scheme(), "http");
  EXPECT_EQ(development->port_number(), 3000);
  EXPECT_EQ(development->pathname(), "/auth/login");

  const auto& security = configuration.security;
  EXPECT_EQ(security.pattern.kind, Pattern::Kind::Brownfield);
  EXPECT_FALSE(security.freeze_object_prototype);
  EXPECT_FALSE(security.content_security_policy.has_value());
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_FALSE(security.asset_protocol.enable);

  const auto& packaging = configuration.packaging;
  EXPECT_EQ(packaging.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_NE(packaging.runtime_install_mode.kind, RuntimeInstallMode::Kind::FixedRuntime);
  EXPECT_EQ(packaging.macos.minimum_system_version, "10.13");
  EXPECT_EQ(packaging.ios.minimum_system_version, "14.0");
  EXPECT_EQ(packaging.rpm.release, "1");
}

TEST(ConfigurationTest, AnUnparsableUrlIsFatalForTheBuildingThread) {
  // Capturing begins before the thread starts, so that no part of its report is missed.
  testing::internal::CaptureStderr();
  // The bracket opens an IPv6 host that is never closed, so the first URL cannot parse; the second
  // is well formed.
  auto thread = support::start_thread("config", 1u << 20, [] { make_configuration("https://[bad", "http://localhost:3000/auth/login"); });
  ASSERT_TRUE(thread.has_value());
  // Joining before the captured text is read makes sure the report is complete.
  EXPECT_FALSE(thread->join());
  const auto report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("thread 'config' panicked at "), std::string::npos) << report;
  EXPECT_NE(report.find("\"https://[bad\" is not a valid URL"), std::string::npos) << report;
}

TEST(ConfigurationTest, EffectNamesInDeclaredOrder) {
  EXPECT_EQ(window_effect_name(WindowEffect::AppearanceBased), "appearanceBased");
  EXPECT_EQ(window_effect_name(WindowEffect::FullScreenUi), "fullScreenUI");
  EXPECT_EQ(window_effect_name(WindowEffect::Mica), "mica");
  EXPECT_EQ(window_effect_name(WindowEffect::Acrylic), "acrylic");
  // Enumerators count from zero, so the last one plus one is the count. An effect added after
  // Acrylic, with the count raised, breaks this line.
  EXPECT_EQ(static_cast<std::size_t>(WindowEffect::Acrylic) + 1, window_effect_count);
}

}  // namespace
}  // namespace pellanova
