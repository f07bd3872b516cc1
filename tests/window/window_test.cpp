// Window creation from a window entry on the headless platform: labels, addresses, data folder,
// engine options, theme, and what the window's and web view's reports do.
#include "window/window.hpp"

#include <gtest/gtest.h>

#include "bridge/events.hpp"
#include "tests/fixture/system_libraries.hpp"
#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using platform::headless::Flavor;
using platform::headless::HeadlessPlatform;
using pellanova::testing::ShellFixture;
using pellanova::testing::ShellFixtureOptions;

// Works on a copy of the first configured window, so the fixture's configuration stays as it was.
// A second window needs its own label because the fixture already holds `main`. at(0) throws if
// the configuration lists no window.
WindowEntry entry_labelled(const ShellFixture& f, std::string label) {
  WindowEntry entry = f.context.configuration.windows.at(0);
  entry.label = std::move(label);
  return entry;
}

TEST(CreateWindow, TheMainWindowAsStartUpMakesIt) {
  // The DPI is passed through the fixture's options because the main window already exists once
  // the constructor returns; a later change would not test its creation.
  ShellFixture f({.adjust_platform = [](HeadlessPlatform& p) { p.set_primary_dpi(120); }});
  auto& window = f.native_window();
  EXPECT_EQ(window.title(), "Pellanova");
  // At 120 DPI the scale is 120 / 96 = 1.25, so these physical pixels are 800x600 logical ones.
  EXPECT_EQ(window.inner_size(), (platform::PhysicalSize{1000, 750}));
  EXPECT_EQ(window.attributes().window_class_name, "Window Class");
  ASSERT_TRUE(window.attributes().icon);
  EXPECT_EQ(window.attributes().icon->width, 32u);
  EXPECT_EQ(window.attributes().icon->height, 32u);

  auto& page = f.page();
  const auto& options = page.options();
  const std::string app_url(f.context.configuration.build.frontend->as_url()->href());
  // Comparing the whole vector also catches a second navigation, not just a wrong address.
  EXPECT_EQ(page.navigations(), std::vector<std::string>{app_url});
  EXPECT_EQ(options.custom_schemes, (std::vector<std::string>{"ipc", "shell"}));
  ASSERT_FALSE(options.document_start_scripts.empty());
  // The platform's layer script has to come first, ahead of the scripts that follow it in every
  // document. The assertion above keeps front() off an empty vector.
  EXPECT_EQ(options.document_start_scripts.front(), f.platform->webview_layer_script());
  const auto& scripts = options.document_start_scripts;
  // The key is looked for in any of the scripts, so their order after the first one may change
  // without breaking this check.
  EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(),
                          [&](const std::string& s) { return s.find(f.shell.invoke_key()) != std::string::npos; }))
      << "the run's invoke key reaches every document";
  EXPECT_EQ(options.data_folder, std::filesystem::path("/home/headless/.local/share/com.dovask.pellanova"));
  EXPECT_EQ(options.browser_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required");
  EXPECT_TRUE(options.javascript_enabled);
  EXPECT_FALSE(options.zoom_hotkeys);
  EXPECT_TRUE(options.drag_drop);

  ASSERT_NE(f.shell.window("main"), nullptr);
  ASSERT_NE(f.shell.webview("main"), nullptr);
  EXPECT_EQ(f.shell.webview("main")->window_label, "main");
}

TEST(CreateWindow, LabelRuleAndUniqueness) {
  ShellFixture f;
  const std::string invalid = "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
  struct Case { std::string label; std::string error; };
  // An empty error marks a label that must be accepted. `main` is well formed and fails on
  // uniqueness alone, as the fixture has already made that window; the dot, the space and the
  // empty label fail the character rule.
  const Case cases[] = {
      {"main", "a window with label `main` already exists"},
      {"bad label", invalid},
      {"a.b", invalid},
      {"", invalid},
      {"\xE7\xAA\x93-2/a:b_c", ""},  // letters of any script
  };
  testing::UnicodeRows rows;
  for (const auto& c : cases) {
    // Rows with a label beyond ASCII may be passed over here; the macro at the end of the test
    // takes `rows` to report them.
    if (rows.skip(testing::beyond_ascii(c.label))) continue;
    auto created = create_window(f.shell, entry_labelled(f, c.label));
    if (c.error.empty()) {
      EXPECT_TRUE(created) << c.label << ": " << (created ? "" : created.error());
    } else {
      // Stops the test on an unexpected success, because error() may be read only from a failed
      // result.
      ASSERT_FALSE(created) << c.label;
      EXPECT_EQ(created.error(), c.error);
    }
  }

  // A web view label in use by a web view of another window.
  auto other = std::make_shared<WindowRecord>();
  // The window is named differently from its web view, so the refusal of `inner` below can come
  // only from the check on web view labels, not from the one on windows.
  other->label = "other";
  auto view = std::make_shared<WebViewRecord>();
  view->label = "inner";
  view->window_label = "other";
  other->webviews.push_back(view);
  f.shell.add_window(other);
  auto created = create_window(f.shell, entry_labelled(f, "inner"));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "a webview with label `inner` already exists");
  PELLANOVA_REPORT_SKIPPED_ROWS(rows);
}

TEST(WindowRules, ApplicationUrlAndFirstPage) {
  HeadlessPlatform platform;
  ApplicationContext context = make_application_context();
  Configuration configuration = context.configuration;
  WindowEntry entry = configuration.windows.at(0);
  // The expected values are taken as strings of their own before the frontend URL is reset further
  // down.
  const std::string login(configuration.build.frontend->as_url()->href());
  const std::string origin = configuration.build.frontend->as_url()->origin();

  struct Case { PageUrl url; std::string page; };
  // `index.html` stands for the application URL itself and is not resolved as a file name. Other
  // application paths resolve against that URL: `register` replaces its last segment and so stays
  // under /auth/, while a leading slash replaces the whole path and keeps the query. Absolute URLs
  // pass unchanged, whatever their scheme.
  const Case cases[] = {
      {PageUrl::application("index.html"), login},
      {PageUrl::application("register"), origin + "/auth/register"},
      {PageUrl::application("/x/y?z=1"), origin + "/x/y?z=1"},
      {PageUrl::absolute(*url::Url::parse("https://other.test/a")), "https://other.test/a"},
      {PageUrl::absolute(*url::Url::parse("custom://thing/b")), "custom://thing/b"},
  };
  // Computed once, since the loop varies only the entry's own page, which first_page resolves
  // against this base.
  const url::Url app = application_url(platform, configuration, entry);
  EXPECT_EQ(app.href(), login);
  for (const auto& c : cases) {
    entry.url = c.url;
    auto page = first_page(app, entry);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->href(), c.page);
  }

  // Without a frontend URL: the shell's own origin, as the platform addresses the `shell` scheme.
  configuration.build.frontend.reset();
  EXPECT_EQ(application_url(platform, configuration, entry).href(), "shell://localhost/");
  // The Windows flavour carries the scheme's name in the host instead, as a subdomain of
  // localhost. use_https_scheme then changes http to https and leaves the host alone.
  platform.set_flavor(Flavor::Windows);
  EXPECT_EQ(application_url(platform, configuration, entry).href(), "http://shell.localhost/");
  entry.use_https_scheme = true;
  EXPECT_EQ(application_url(platform, configuration, entry).href(), "https://shell.localhost/");
}

TEST(WindowRules, DataFolder) {
  HeadlessPlatform platform;
  Configuration configuration = make_application_context().configuration;
  WindowEntry entry = configuration.windows.at(0);
  const std::filesystem::path local = "/home/headless/.local/share";

  // With no directory in the entry the folder is named by the application's identifier. A relative
  // directory goes below the local data folder in its place, and an absolute one is used as it
  // stands.
  EXPECT_EQ(data_folder(platform, configuration, entry), local / "com.dovask.pellanova");
  entry.data_directory = "profiles/one";
  EXPECT_EQ(data_folder(platform, configuration, entry), local / "profiles/one");
  entry.data_directory = "/var/profile";
  EXPECT_EQ(data_folder(platform, configuration, entry), std::filesystem::path("/var/profile"));

  // Without a local data folder the absolute directory still set from the previous step is
  // unaffected, a relative one is returned unjoined, and an entry with none yields no folder at
  // all.
  platform.set_known_folder(platform::KnownFolder::LocalData, std::nullopt);
  EXPECT_EQ(data_folder(platform, configuration, entry), std::filesystem::path("/var/profile"));
  entry.data_directory = "profiles/one";
  EXPECT_EQ(data_folder(platform, configuration, entry), std::filesystem::path("profiles/one"));
  entry.data_directory.reset();
  EXPECT_EQ(data_folder(platform, configuration, entry), std::nullopt);
}

TEST(WindowRules, BrowserArguments) {
  // A default entry rather than the configured one, so that nothing but the fields set below can
  // add to the arguments.
  WindowEntry entry;
  const std::string base =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
  EXPECT_EQ(browser_arguments(entry), base);
  // The proxy is appended after the defaults as scheme, host and port, with no slash after the
  // port.
  entry.proxy_url = url::Url::parse("http://proxy.test:8080");
  EXPECT_EQ(browser_arguments(entry), base + " --proxy-server=http://proxy.test:8080");
  entry.proxy_url = url::Url::parse("socks5://127.0.0.1:1080");
  EXPECT_EQ(browser_arguments(entry), base + " --proxy-server=socks5://127.0.0.1:1080");
  // The entry's own arguments replace the whole line: the defaults go, and so does the proxy that
  // is still set from the step above. An entry that wants either must repeat it here.
  entry.additional_browser_args = "--custom";
  EXPECT_EQ(browser_arguments(entry), "--custom");
}

TEST(WindowRules, ThemeFollowsTheSystemUnlessTheEntryFixesIt) {
  // Set before the main window is made, so this covers the theme at creation; the changes further
  // down cover windows that are already open.
  ShellFixture f({.adjust_platform = [](HeadlessPlatform& p) { p.set_system_theme(Theme::Dark); }});
  EXPECT_EQ(f.native_window().theme(), Theme::Dark);
  EXPECT_EQ(f.page().options().theme, Theme::Dark);

  WindowEntry fixed = entry_labelled(f, "fixed");
  fixed.theme = Theme::Light;
  ASSERT_TRUE(create_window(f.shell, fixed));
  EXPECT_EQ(f.native_window("fixed").theme(), Theme::Light);

  f.platform->set_system_theme(Theme::Light);
  EXPECT_EQ(f.native_window().theme(), Theme::Light);
  EXPECT_EQ(f.page().theme(), Theme::Light);
  // While the system was light, the fixed window matched it either way. Only the return to dark
  // tells a fixed theme from a followed one.
  f.platform->set_system_theme(Theme::Dark);
  EXPECT_EQ(f.native_window("fixed").theme(), Theme::Light);
  EXPECT_EQ(f.page("fixed").theme(), Theme::Light);
}

TEST(WindowRules, ATransparentWindowsWebViewHasATransparentBackground) {
  ShellFixture f;
  EXPECT_EQ(f.page().options().background_color, std::nullopt);  // the engine's default
  const Color named{16, 32, 48, 255};
  for (const bool transparent : {false, true}) {
    // Each round needs a label of its own, because the window of the round before is still open.
    WindowEntry entry = entry_labelled(f, transparent ? "clear" : "named");
    entry.background_color = named;
    entry.transparent = transparent;
    ASSERT_TRUE(create_window(f.shell, entry));
    // Transparency wins over the colour the entry names: {16, 32, 48, 255} becomes {0, 0, 0, 0}.
    const Color expected = transparent ? Color{0, 0, 0, 0} : named;
    EXPECT_EQ(f.page(entry.label).options().background_color, expected);
  }
  // A colour the platform's web views cannot show (the Windows flavour's: alpha 255 or 0 only) leaves the
  // engine's default, with a line on standard error; a transparent window's is shown.
  f.platform->set_flavor(Flavor::Windows);
  for (const bool transparent : {false, true}) {
    WindowEntry entry = entry_labelled(f, transparent ? "clear-on-windows" : "translucent");
    // Alpha 128 is neither 255 nor 0, so the opaque window's colour is refused. The transparent
    // window names the same colour but ends up with alpha 0, which this flavour accepts, so it
    // must print nothing.
    entry.background_color = Color{16, 32, 48, 128};
    entry.transparent = transparent;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(create_window(f.shell, entry));
    // The capture spans just the creation, and the full text is compared, so an extra line would
    // fail too. Reading it also ends the capture, which must happen before the next round starts
    // another.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              transparent ? ""
                          : "pellanova: the web view takes only an opaque or a fully transparent background colour "
                            "(alpha 255 or 0)\n");
    EXPECT_EQ(f.page(entry.label).options().background_color,
              transparent ? std::optional<Color>(Color{0, 0, 0, 0}) : std::nullopt);
  }
}

TEST(WindowEvents, ClosingTheLastWindowEndsTheLoopWithZero) {
  ShellFixture f;
  // The second window is what separates closing a window from closing the last one.
  ASSERT_TRUE(create_window(f.shell, entry_labelled(f, "second")));
  f.native_window("second").click_close();
  // The loop has to run before the result is checked, so that work queued by the close is done.
  f.platform->run_until_idle();
  EXPECT_EQ(f.shell.window("second"), nullptr);
  // `main` is still open, so the loop must go on; the exit is expected only after the next close
  // empties the window list.
  EXPECT_FALSE(f.platform->headless_loop().exit_requested());

  f.native_window().click_close();
  f.platform->run_until_idle();
  EXPECT_TRUE(f.shell.windows().empty());
  EXPECT_EQ(f.platform->headless_loop().exit_code(), 0);
}

TEST(WindowEvents, ThePageClosingItselfRemovesOnlyItsWebView) {
  ShellFixture f;
  f.page().page_close();
  f.platform->run_until_idle();
  // The web view's record outlives its native part: it can still be found by label, but `native`
  // is null, so code that looks a web view up must check for that. The window stays, and with it
  // the loop.
  auto record = f.shell.webview("main");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->native, nullptr);
  ASSERT_NE(f.shell.window("main"), nullptr);
  EXPECT_FALSE(f.platform->headless_loop().exit_requested());
}

}  // namespace
}  // namespace pellanova
