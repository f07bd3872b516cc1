/*
 * Checks the application context that make_application_context() assembles: package data,
 * configuration, permissions, assets and the default window icon. Two tests read a context built
 * without arguments. The last one passes a malformed development URL on a separate thread, because
 * the failure ends the thread that builds the context, and looks for the cause in the captured
 * stderr text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "context/application_context.hpp"
#include "support/thread.hpp"

namespace pellanova {
namespace {

TEST(ApplicationContextTest, ValuesOfThisProgram) {
  const auto context = make_application_context();
  const auto& package = context.package_info;
  EXPECT_EQ(package.name, "Pellanova");
  EXPECT_EQ(package.version.to_string(), "0.1.0");
  EXPECT_EQ(package.version, (support::SemVer{0, 1, 0, {}, {}}));
  EXPECT_EQ(package.authors, "you");
  EXPECT_EQ(package.description, "A Shell App");
  EXPECT_EQ(package.build_name, "app");

  EXPECT_EQ(context.configuration.identifier, "com.dovask.pellanova");
  ASSERT_EQ(context.configuration.windows.size(), 1u);
  EXPECT_EQ(context.configuration.windows[0].title, "Pellanova");

  // The permission data of the one grant: the default core commands for the window `main`.
  const auto& access = context.permissions.access;
  EXPECT_EQ(access.allowed.size(), 92u);
  ASSERT_TRUE(access.allowed.contains("plugin:window|title"));
  // The key was asserted above, so at() cannot throw here.
  const auto& rule = access.allowed.at("plugin:window|title").front();
  ASSERT_EQ(rule.windows.size(), 1u);
  EXPECT_TRUE(rule.windows.front().matches("main"));
  // Shows that the default grant lets the window read its title but does not include closing it.
  EXPECT_FALSE(access.allowed.contains("plugin:window|close"));
  EXPECT_FALSE(context.permissions.catalogues.empty());

  // Absent, not empty.
  EXPECT_FALSE(context.app_icon.has_value());
  EXPECT_FALSE(context.global_api_scripts.has_value());

  // The embedded table is empty: every lookup answers nothing.
  for (const char* path : {"index.html", "", "/index.html", "auth/login"}) {
    EXPECT_FALSE(context.assets.get(path).has_value()) << path;
    EXPECT_TRUE(context.assets.hashes(path).empty()) << path;
  }
  // Counts callbacks, since an empty table must not call the visitor at all.
  int visited = 0;
  context.assets.iterate([&](std::string_view, const std::vector<std::uint8_t>&) { ++visited; });
  EXPECT_EQ(visited, 0);
}

TEST(ApplicationContextTest, DefaultWindowIconIsTheOpaque32PixelImage) {
  const auto context = make_application_context();
  ASSERT_TRUE(context.default_window_icon.has_value());
  const auto& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels of 4 bytes each make 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Alpha is the fourth byte of each pixel, so the walk starts at 3 and steps by 4; at / 4 gives
  // the pixel number.
  for (std::size_t at = 3; at < icon.rgba.size(); at += 4) ASSERT_EQ(icon.rgba[at], 255) << "pixel " << at / 4;
  // A picture, not a flat fill: the white star sits in the middle of a coloured square.
  const auto pixel = [&](std::size_t x, std::size_t y) { return icon.rgba.subspan((y * 32 + x) * 4, 3); };
  EXPECT_TRUE(std::ranges::all_of(pixel(16, 16), [](std::uint8_t c) { return c == 255; }));
  EXPECT_FALSE(std::ranges::equal(pixel(0, 0), pixel(16, 16)));
  // Borrowed in place: every context shows the same constant pixels.
  EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());
}

TEST(ApplicationContextTest, ConstructorFailureIsFatalForItsThread) {
  testing::internal::CaptureStderr();
  bool finished = false;
  auto thread = support::start_thread("generated shell context creation", 8u << 20, [&] {
    // The first URL is well formed; the second never closes its IPv6 bracket, so the report has to
    // name the development URL.
    make_application_context("https://app.example.com/auth/login", "http://[::1/auth/login");
    finished = true;
  });
  ASSERT_TRUE(thread.has_value());
  EXPECT_FALSE(thread->join());
  // The flag is set after the call, so false shows that the call never returned. Reading it is
  // free of a race because the thread has been joined.
  EXPECT_FALSE(finished);
  const auto report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.rfind("thread 'generated shell context creation' panicked at ", 0), 0u) << report;
  EXPECT_NE(report.find("development URL"), std::string::npos) << report;
}

}  // namespace
}  // namespace pellanova
