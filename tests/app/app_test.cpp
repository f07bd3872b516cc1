// Start-up and run end to end on the headless platform: exit codes, fatal reports, the builder's key.
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/headless/headless.hpp"
#include "support/thread.hpp"
#include "support/z85.hpp"
#include "window/window.hpp"

namespace pellanova::app {
namespace {

using namespace std::chrono_literals;
using platform::headless::HeadlessPlatform;

// Runs start-up with the program's context and returns the exit code; `during` runs on the loop once the
// configured windows exist.
int run_headless(HeadlessPlatform& platform, std::function<void()> during = {}) {
  // The failure test below looks for this name in the report, as `thread 'main' panicked at`.
  support::set_current_thread_name("main");  // as the process entry does
  // Posted before the loop starts, so it waits there until start-up runs the loop. An empty
  // function is skipped, because calling one would throw.
  if (during) platform.loop().post_delayed(1ms, [during = std::move(during)] { during(); });
  // Passes a factory instead of a finished context, since `run_with` calls it on a separate
  // thread.
  return run_with(platform, [] { return make_application_context(); });
}

TEST(Run, TheUserClosingTheMainWindowEndsWithZero) {
  HeadlessPlatform platform;
  // 120 dpi is 1.25 times the usual 96, so the 1000 by 750 physical pixels expected below are 800
  // by 600 logical ones.
  platform.set_primary_dpi(120);
  // Needed because a failed ASSERT in the callback leaves only the lambda, and a callback that
  // never ran would report nothing by itself.
  bool seen = false;
  const int code = run_headless(platform, [&] {
    auto* window = platform.window_of("main");
    ASSERT_NE(window, nullptr);
    seen = true;
    EXPECT_EQ(window->title(), "Pellanova");
    EXPECT_EQ(window->inner_size(), (platform::PhysicalSize{1000, 750}));
    window->click_close();
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(platform.windows().empty());
}

TEST(Run, StartUpFailuresEndWith101AndTheirReport) {
  struct Case {
    const char* name;
    std::function<void(HeadlessPlatform&)> arrange;
    std::string report;
    // How often the missing-runtime dialog must appear: once for that failure, not at all for the
    // others.
    std::size_t dialogs;
  };
  const Case cases[] = {
      {"runtime missing", [](HeadlessPlatform& p) { p.set_runtime_available(false); },
       "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed", 1},
      {"window fails", [](HeadlessPlatform& p) { p.fail_next_window(""); }, "Failed to setup app: failed to create window", 0},
      {"web view fails", [](HeadlessPlatform& p) { p.fail_next_webview("engine said no"); },
       "Failed to setup app: failed to create webview: engine said no", 0},
  };
  for (const auto& c : cases) {
    HeadlessPlatform platform;
    c.arrange(platform);
    ::testing::internal::CaptureStderr();
    const int code = run_headless(platform);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101) << c.name;
    EXPECT_NE(errors.find("thread 'main' panicked at"), std::string::npos) << c.name << ": " << errors;
    // The newline pins the end of the report. With the empty reason given to `fail_next_window`,
    // nothing, not even a colon, may follow `failed to create window`.
    EXPECT_NE(errors.find(c.report + "\n"), std::string::npos) << c.name << ": " << errors;
    EXPECT_EQ(platform.missing_runtime_dialogs(), c.dialogs) << c.name;
    EXPECT_TRUE(platform.windows().empty()) << c.name << ": no window stays open";
  }
}

TEST(Run, AContextConstructorFailureIsReportedByItsThreadThenByStartUp) {
  HeadlessPlatform platform;
  bool ran_on_context_thread = false;
  ::testing::internal::CaptureStderr();
  const int code = run_with(platform, [&]() -> ApplicationContext {
    ran_on_context_thread = support::current_thread_name() == "generated shell context creation";
    // The lambda promises a context but has no return statement, so it relies on `panic` not
    // returning.
    support::panic("a constant did not parse");
  });
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(ran_on_context_thread);
  const auto thread_report = errors.find("thread 'generated shell context creation' panicked at");
  const auto message = errors.find("a constant did not parse");
  const auto last_line = errors.find("the generated Shell Context panicked during creation\n");
  ASSERT_NE(thread_report, std::string::npos) << errors;
  ASSERT_NE(last_line, std::string::npos) << errors;
  EXPECT_LT(thread_report, message);
  // A missing message would be `npos`, the largest value, and fail this comparison, so it needs no
  // check of its own.
  EXPECT_LT(message, last_line);
  EXPECT_TRUE(platform.windows().empty());
}

TEST(Builder, DrawsANewTwentyCharacterZ85KeyEveryRun) {
  HeadlessPlatform platform;
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto key = make_application_builder(platform).invoke_key;
    // This is the length `z85_encode` gives for 16 bytes: 16 / 4 * 5.
    EXPECT_EQ(key.size(), 20u);
    EXPECT_TRUE(support::is_z85_text(key)) << key;
    keys.insert(key);
  }
  // The set drops repeats, so 50 entries mean that no two builders shared a key.
  EXPECT_EQ(keys.size(), 50u);
}

}  // namespace
}  // namespace pellanova::app
