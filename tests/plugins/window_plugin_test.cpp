#include "plugins/window_plugin.hpp"

#include "plugins/webview_plugin.hpp"
#include "tests/kit/plugin_fixture.hpp"

namespace pellanova::testing {
namespace {

using platform::Monitor;

Monitor monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
  Monitor m;
  m.name = std::move(name);
  m.position = {x, y};
  m.size = {w, h};
  m.work_area_position = {x, y};
  m.work_area_size = {w, h - 40};
  m.scale_factor = scale;
  return m;
}

class WindowPluginTest : public PluginTest {
 protected:
  Plugin window = make_window_plugin();
  Plugin webview = make_webview_plugin();
};

TEST_F(WindowPluginTest, ReadsTheCallingWindowAt120Dpi) {
  platform.set_primary_dpi(120);
  add_window("main");
  const auto& native = *shell->window("main")->native;
  EXPECT_EQ(call(window, "inner_size"), ok({{"width", 1000}, {"height", 750}}));
  EXPECT_EQ(call(window, "scale_factor"), ok(1.25));
  EXPECT_EQ(call(window, "title"), ok("Pellanova"));
  EXPECT_EQ(call(window, "theme"), ok("light"));
  EXPECT_EQ(call(window, "inner_position"), ok(position_json(*native.inner_position())));
  EXPECT_EQ(call(window, "outer_size"), ok(size_json(native.outer_size())));
  for (const char* query : {"is_resizable", "is_decorated", "is_visible", "is_enabled", "is_closable"}) {
    EXPECT_EQ(call(window, query), ok(true)) << query;
  }
  for (const char* query : {"is_fullscreen", "is_minimized", "is_maximized", "is_always_on_top"}) {
    EXPECT_EQ(call(window, query), ok(false)) << query;
  }
  EXPECT_EQ(call(window, "get_all_windows"), ok({"main"}));
  const Answer cursor = call(window, "cursor_position");
  ASSERT_TRUE(cursor.ok);
  EXPECT_TRUE(cursor.value["x"].is_number_float()) << cursor;  // floating point, as specified
}

TEST_F(WindowPluginTest, SelectsWindowsByLabel) {
  add_window("main");
  add_window("other", {{"title", "Other"}});
  EXPECT_EQ(call(window, "title", Json::object()), ok("Pellanova"));
  EXPECT_EQ(call(window, "title", {{"label", ""}}), ok("Pellanova"));
  EXPECT_EQ(call(window, "title", {{"label", nullptr}}), ok("Pellanova"));
  EXPECT_EQ(call(window, "title", {{"label", "other"}}), ok("Other"));
  EXPECT_EQ(call(window, "title", Json::object(), "other"), ok("Other"));
  EXPECT_EQ(call(window, "title", {{"label", "nope"}}), error("window not found"));
  EXPECT_EQ(call(window, "is_visible", {{"label", "nope"}}), error("window not found"));
  const Answer wrong_type = call(window, "title", {{"label", 5}});
  EXPECT_FALSE(wrong_type.ok);
  EXPECT_TRUE(wrong_type.value.get<std::string>().starts_with("invalid args `label` for command `title`: "))
      << wrong_type;
  const Answer all = call(window, "get_all_windows");
  EXPECT_EQ(all.value.size(), 2u);
}

TEST_F(WindowPluginTest, MonitorsKeepTheirMemberOrderAndPointsFindThem) {
  platform.set_monitors({monitor("Left", 0, 0, 1920, 1080, 1.25), monitor("Right", 1920, -100, 2560, 1440, 1.0)});
  add_window("main");
  const Json left = {{"name", "Left"},
                     {"size", {{"width", 1920}, {"height", 1080}}},
                     {"position", {{"x", 0}, {"y", 0}}},
                     {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
                     {"scaleFactor", 1.25}};
  const Answer primary = call(window, "primary_monitor");
  EXPECT_EQ(primary, ok(left));
  EXPECT_EQ(primary.text,
            R"({"name":"Left","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
            R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1.25})");
  EXPECT_EQ(call(window, "current_monitor"), ok(left));
  const Answer all = call(window, "available_monitors");
  ASSERT_EQ(all.value.size(), 2u);
  EXPECT_EQ(all.value[1]["position"], Json({{"x", 1920}, {"y", -100}}));

  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 2000.5}, {"y", -50}}).value["name"], "Right");
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1919}, {"y", 1079}}).value["name"], "Left");
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1920}, {"y", 1400}}), ok(nullptr));  // below Right's 1340
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", -1}, {"y", 0}}), ok(nullptr));
  EXPECT_EQ(call(window, "monitor_from_point", {{"y", 0}}),
            error("invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x"));

  platform.set_monitors({});
  EXPECT_EQ(call(window, "primary_monitor"), ok(nullptr));
  EXPECT_EQ(call(window, "available_monitors"), ok(Json::array()));
  Monitor unnamed = monitor("", 0, 0, 800, 600, 1.0);
  unnamed.name.reset();
  platform.set_monitors({unnamed});
  EXPECT_EQ(call(window, "primary_monitor").value["name"], nullptr);
}

TEST_F(WindowPluginTest, ToggleMaximizeOnlyForResizableWindows) {
  add_window("main");
  add_window("fixed", {{"resizable", false}});
  EXPECT_EQ(call(window, "internal_toggle_maximize"), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized"), ok(true));
  EXPECT_EQ(call(window, "internal_toggle_maximize", {{"label", "main"}}), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized"), ok(false));

  EXPECT_EQ(call(window, "internal_toggle_maximize", {{"label", "fixed"}}), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized", {{"label", "fixed"}}), ok(false));
  EXPECT_EQ(call(window, "internal_toggle_maximize", {{"label", "gone"}}), error("window not found"));
}

TEST_F(WindowPluginTest, CommandsTheGrantRefusesStillWork) {
  add_window("main");
  EXPECT_EQ(call(window, "set_title", {{"value", "Renamed"}}), ok(nullptr));
  EXPECT_EQ(call(window, "title"), ok("Renamed"));
  EXPECT_EQ(call(window, "set_theme", {{"value", "DARK"}}), ok(nullptr));
  EXPECT_EQ(call(window, "theme"), ok("dark"));
  EXPECT_EQ(call(window, "maximize"), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized"), ok(true));
  EXPECT_EQ(call(window, "close"), ok(nullptr));
  EXPECT_EQ(platform.destroyed_windows(), 1u);
  add_window("main");  // the closed window is gone; the calls below need one
  EXPECT_EQ(call(window, "set_title"),
            error("invalid args `value` for command `set_title`: command set_title missing required key value"));
  EXPECT_EQ(call(window, "set_resizable", Json::object()),
            error("invalid args `value` for command `set_resizable`: command set_resizable missing required key value"));
  EXPECT_EQ(call(window, "set_size", {{"value", {{"Physical", {{"width", 10}}}}}}).ok, false);
  // Absent on this platform: the dispatcher answers "Command {} not found".
  for (const char* absent : {"activity_name", "scene_identifier", "set_badge_label"}) {
    EXPECT_FALSE(window.commands.contains(absent)) << absent;
  }
}

// A window entry's JSON form makes a window with its web view of the same label; both commands do it.
TEST_F(WindowPluginTest, CreatesWindowsFromOptions) {
  add_window("main");
  EXPECT_EQ(call(window, "create", {{"options", {{"label", "second"}, {"title", "Second"}}}}), ok(nullptr));
  EXPECT_EQ(call(webview, "create_webview_window", {{"options", {{"label", "third"}}}}), ok(nullptr));
  EXPECT_EQ(call(window, "get_all_windows"), ok(Json::array({"main", "second", "third"})));
  EXPECT_EQ(call(window, "title", {{"label", "second"}}), ok("Second"));
  EXPECT_EQ(call(webview, "get_all_webviews").value.size(), 3u);

  EXPECT_EQ(call(window, "create", {{"options", {{"label", "second"}}}}),
            error("a window with label `second` already exists"));
  const Answer unknown = call(window, "create", {{"options", {{"label", "x"}, {"colour", 1}}}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.value.get<std::string>().starts_with(
      "invalid args `options` for command `create`: unknown field `colour`, expected one of `label`"))
      << unknown;
  EXPECT_EQ(call(window, "create"),
            error("invalid args `options` for command `create`: command create missing required key options"));
  EXPECT_EQ(call(window, "get_all_windows"), ok(Json::array({"main", "second", "third"})));
}

TEST_F(WindowPluginTest, WebviewsByLabel) {
  platform.set_primary_dpi(120);
  add_window("main");
  EXPECT_EQ(call(webview, "get_all_webviews"), ok(Json::array({{{"window_label", "main"}, {"label", "main"}}})));
  EXPECT_EQ(call(webview, "webview_size"), ok({{"width", 1000}, {"height", 750}}));
  EXPECT_EQ(call(webview, "webview_position", {{"label", "main"}}), ok({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(call(webview, "webview_size", {{"label", "nope"}}), error("webview not found"));
  for (const char* absent : {"internal_toggle_devtools", "create_webview"}) {
    EXPECT_FALSE(webview.commands.contains(absent)) << absent;
  }
}

}  // namespace
}  // namespace pellanova::testing
