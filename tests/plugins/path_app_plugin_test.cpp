/*
 * Checks the path and app plugins by calling their commands directly, each test on a plugin object
 * that its fixture builds. The path tests switch the headless platform between Windows and Linux
 * flavors, so both sets of directory and separator rules are checked in one run. Answers are
 * compared whole, as ok or error with a value, so error texts count as part of the contract. The
 * app tests read fixed facts about the application, and follow the window icon from the returned
 * id into the resource table of the "main" webview.
 */
#include "plugins/app_plugin.hpp"
#include "plugins/image_plugin.hpp"
#include "plugins/path_plugin.hpp"
#include "tests/kit/plugin_fixture.hpp"

namespace pellanova::testing {
namespace {

using platform::headless::Flavor;

class PathPluginTest : public PluginTest {
 protected:
  PathPluginTest() { add_window("main"); }
  // Leaves the `path` key out altogether when no path is given, instead of sending null, so the
  // plain directory lookup is what gets tested.
  Answer directory(int number, std::optional<std::string> path = std::nullopt) {
    Json args = {{"directory", number}};
    if (path) args["path"] = *path;
    return call(plugin, "resolve_directory", args);
  }
  Plugin plugin = make_path_plugin();
};

TEST_F(PathPluginTest, WindowsDirectories) {
  platform.set_flavor(Flavor::Windows);
  const std::string local = "C:\\Users\\headless\\AppData\\Local";
  const std::string roaming = "C:\\Users\\headless\\AppData\\Roaming";
  struct Case { int number; std::optional<std::string> path; Answer expected; };
  // Number 11 treats a path differently from number 6. Under 6 an absolute path replaces the base,
  // so "D:\elsewhere" comes back as it is. Under 11 the result stays below the base: in "../x/./y"
  // the ".." turns into "_up_" and the "." is dropped, and the root of "C:\abs" turns into
  // "_root_".
  const Case cases[] = {
      {1, {}, ok("C:\\Users\\headless\\Music")},
      {2, {}, ok(local)},
      {4, {}, ok(roaming)},
      {13, {}, ok(roaming + "\\com.dovask.pellanova")},
      {16, {}, ok(local + "\\com.dovask.pellanova")},
      {17, {}, ok(local + "\\com.dovask.pellanova\\logs")},
      {6, "notes/a.txt", ok("C:\\Users\\headless\\Documents\\notes\\a.txt")},
      {6, "D:\\elsewhere", ok("D:\\elsewhere")},
      {11, {}, ok("C:\\Program Files\\Pellanova")},
      {11, "../x/./y", ok("C:\\Program Files\\Pellanova\\_up_\\x\\y")},
      {11, "C:\\abs", ok("C:\\Program Files\\Pellanova\\_root_\\abs")},
      {12, {}, ok(local + "\\Temp")},
      {21, {}, ok("C:\\Users\\headless")},
      {19, {}, error("unknown path")},
      {20, {}, error("unknown path")},
      {22, {}, error("unknown path")},
  };
  for (const Case& c : cases) EXPECT_EQ(directory(c.number, c.path), c.expected) << c.number;
  // Number 1 resolved in the table above; with its known folder gone the same plugin object must
  // fail, so the folder may not be remembered from the earlier call.
  platform.set_known_folder(platform::KnownFolder::Music, std::nullopt);
  EXPECT_EQ(directory(1), error("unknown path"));
}

TEST_F(PathPluginTest, LinuxDirectoriesAreTheXdgOnes) {
  // No flavor is set here, so these rows rely on Linux being the default. 19, 20 and 22, which are
  // errors on Windows, have directories here.
  struct Case { int number; std::string expected; };
  const Case cases[] = {
      {2, "/home/headless/.cache"},
      {3, "/home/headless/.config"},
      {5, "/home/headless/.local/share"},
      {11, "/opt/pellanova"},
      {13, "/home/headless/.config/com.dovask.pellanova"},
      {15, "/home/headless/.local/share/com.dovask.pellanova"},
      {16, "/home/headless/.cache/com.dovask.pellanova"},
      {17, "/home/headless/.local/share/com.dovask.pellanova/logs"},
      {19, "/opt/pellanova"},
      {20, "/home/headless/.local/share/fonts"},
      {22, "/run/user/1000"},
      {23, "/home/headless/Templates"},
  };
  for (const Case& c : cases) EXPECT_EQ(directory(c.number), ok(c.expected)) << c.number;
  // The ".." does not cancel "etc": each part is rewritten in place, giving "_root_", "etc",
  // "_up_", "x".
  EXPECT_EQ(directory(11, "/etc/../x"), ok("/opt/pellanova/_root_/etc/_up_/x"));
}

TEST_F(PathPluginTest, DirectoryNumbersOutsideTheTableFailDecoding) {
  // 0 and 24 lie just outside the accepted range 1 to 23.
  for (int number : {0, 24, -1}) {
    const Answer answer = directory(number);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "invalid args `directory` for command `resolve_directory`: invalid value: " +
                                std::to_string(number) + ", expected one of 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "
                                "13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23");
  }
  // A missing key has its own text, distinct from the one for a bad value.
  EXPECT_EQ(call(plugin, "resolve_directory", Json::object()),
            error("invalid args `directory` for command `resolve_directory`: command resolve_directory missing "
                  "required key directory"));
}

TEST_F(PathPluginTest, TextCommandsFollowThePlatformRules) {
  platform.set_flavor(Flavor::Windows);
  EXPECT_EQ(call(plugin, "join", {{"paths", {"a", "b"}}}), ok("a\\b"));
  // The ".." removes "b", while the trailing separator survives.
  EXPECT_EQ(call(plugin, "normalize", {{"path", "a\\b\\..\\c\\"}}), ok("a\\c\\"));
  EXPECT_EQ(call(plugin, "basename", {{"path", "C:\\x\\report.txt"}, {"ext", ".txt"}}), ok("report"));
  EXPECT_EQ(call(plugin, "basename", {{"path", "C:\\x\\report.txt"}, {"ext", nullptr}}), ok("report.txt"));
  EXPECT_EQ(call(plugin, "dirname", {{"path", "C:\\"}}), error("path does not have a parent"));
  EXPECT_EQ(call(plugin, "extname", {{"path", "a.tar.gz"}}), ok("gz"));
  EXPECT_EQ(call(plugin, "is_absolute", {{"path", "C:\\x"}}), ok(true));
  EXPECT_EQ(call(plugin, "join", {{"paths", "a"}}).ok, false);
  platform.set_flavor(Flavor::Linux);
  EXPECT_EQ(call(plugin, "join", {{"paths", {"a", "b"}}}), ok("a/b"));
  EXPECT_EQ(call(plugin, "is_absolute", {{"path", "C:\\x"}}), ok(false));
  // The expected value comes from the test process's real working directory; "x" and ".." cancel
  // out, leaving "y".
  const Answer resolved = call(plugin, "resolve", {{"paths", {"x", "..", "y"}}});
  EXPECT_EQ(resolved, ok(std::filesystem::current_path().string() + "/y"));
}

TEST(BundleMarker, LettersNameTheInstaller) {
  struct Case { std::string marker; std::optional<std::string> kind; };
  // The whole marker has to match: "DE" is one letter short and "DEBX" one too long, so neither
  // counts as "deb".
  const Case cases[] = {
      {"__SHELL_BUNDLE_TYPE_VAR_DEB", "deb"}, {"__SHELL_BUNDLE_TYPE_VAR_RPM", "rpm"},
      {"__SHELL_BUNDLE_TYPE_VAR_APP", "appimage"}, {"__SHELL_BUNDLE_TYPE_VAR_MSI", "msi"},
      {"__SHELL_BUNDLE_TYPE_VAR_NSS", "nsis"}, {"__SHELL_BUNDLE_TYPE_VAR_UNK", std::nullopt},
      {"__SHELL_BUNDLE_TYPE_VAR_DE", std::nullopt}, {"__SHELL_BUNDLE_TYPE_VAR_DEBX", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bundle_type_from_marker(c.marker), c.kind) << c.marker;
  // A prefix of 24 characters plus three letters.
  EXPECT_EQ(bundle_marker().size(), 27u);
}

class AppPluginTest : public PluginTest {
 protected:
  AppPluginTest() { add_window("main"); }
  Plugin plugin = make_app_plugin();
};

TEST_F(AppPluginTest, AnswersTheApplicationsFacts) {
  EXPECT_EQ(call(plugin, "version"), ok("0.1.0"));
  EXPECT_EQ(call(plugin, "name"), ok("Pellanova"));
  EXPECT_EQ(call(plugin, "shell_version"), ok("2.11.2"));
  EXPECT_EQ(call(plugin, "identifier"), ok("com.dovask.pellanova"));
#ifdef _WIN32
  EXPECT_EQ(call(plugin, "bundle_type"), ok("nsis"));  // an unpackaged Windows build counts as the installer's
#else
  EXPECT_EQ(call(plugin, "bundle_type"), ok(nullptr));  // an unpackaged build
#endif
  EXPECT_EQ(call(plugin, "supports_multiple_windows"), ok(true));
  for (const char* absent : {"register_listener", "remove_listener"}) {
    EXPECT_FALSE(plugin.commands.contains(absent)) << absent;
  }
  const Answer icon = call(plugin, "default_window_icon");
  ASSERT_TRUE(icon.ok) << icon;
  // The command answers with a resource id, not pixels, so the image is looked up in the table of
  // the window the fixture added.
  auto image = shell->webview("main")->resources.get_as<Image>(icon.value.get<std::uint32_t>());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 32u);
  // Four bytes a pixel: 32 * 32 * 4 = 4096, which also fixes the height at 32.
  EXPECT_EQ(image->rgba().size(), 4096u);
}

}  // namespace
}  // namespace pellanova::testing
