/*
 * Runs the window and web view commands against the headless platform and checks two sides of
 * them: the JSON a command answers, and the change the platform receives. The first group of tests
 * reads windows, monitors and web views and creates new windows, with each test adding its own
 * window after setting up the screen. The second group starts with a window "main" in place, sends
 * a command and looks at the newest entry in the change record of the native window or web view.
 * Refused input is checked by its error text and, in the second group, by a record that has not
 * grown.
 */
#include "plugins/window_plugin.hpp"

#include "plugins/webview_plugin.hpp"

#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>
#include <variant>

#include "support/overloaded.hpp"
#include "tests/kit/plugin_fixture.hpp"

namespace pellanova::testing {
namespace {

using platform::Monitor;

// Makes a monitor whose work area is the full area less 40 pixels at the bottom, so a height of
// 1080 gives 1040. The subtraction is unsigned, so h must be at least 40.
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

// Adds no window itself, so that a test can set the DPI, the monitors or the window's attributes
// first.
class WindowPluginTest : public PluginTest {
 protected:
  Plugin window = make_window_plugin();
  Plugin webview = make_webview_plugin();
};

TEST_F(WindowPluginTest, ReadsTheCallingWindowAt120Dpi) {
  // 120 DPI against the usual 96 is a scale of 1.25, so the physical 1000 by 750 expected below is
  // a logical 800 by 600.
  platform.set_primary_dpi(120);
  add_window("main");
  const auto& native = *shell->window("main")->native;
  EXPECT_EQ(call(window, "inner_size"), ok({{"width", 1000}, {"height", 750}}));
  EXPECT_EQ(call(window, "scale_factor"), ok(1.25));
  EXPECT_EQ(call(window, "title"), ok("Pellanova"));
  EXPECT_EQ(call(window, "theme"), ok("light"));
  // The test does not choose the position or the frame, so these two answers are compared with
  // what the native window itself reports.
  EXPECT_EQ(call(window, "inner_position"), ok(position_json(*native.inner_position())));
  EXPECT_EQ(call(window, "outer_size"), ok(size_json(native.outer_size())));
  for (const char* query : {"is_resizable", "is_decorated", "is_visible", "is_enabled", "is_closable"}) {
    EXPECT_EQ(call(window, query), ok(true)) << query;
  }
  for (const char* query : {"is_fullscreen", "is_minimized", "is_maximized", "is_always_on_top"}) {
    EXPECT_EQ(call(window, query), ok(false)) << query;
  }
  // In braces, a single string makes a JSON array of one element here, not a string.
  EXPECT_EQ(call(window, "get_all_windows"), ok({"main"}));
  const Answer cursor = call(window, "cursor_position");
  // Stops the test on a failure answer, whose value would have no member `x` to read.
  ASSERT_TRUE(cursor.ok);
  EXPECT_TRUE(cursor.value["x"].is_number_float()) << cursor;  // floating point, as specified
}

TEST_F(WindowPluginTest, SelectsWindowsByLabel) {
  add_window("main");
  add_window("other", {{"title", "Other"}});
  // A missing, empty or null label selects the window of the calling web view. The call further
  // down with "other" as its last argument shows that this follows the caller and is not fixed to
  // "main".
  EXPECT_EQ(call(window, "title", Json::object()), ok("Pellanova"));
  EXPECT_EQ(call(window, "title", {{"label", ""}}), ok("Pellanova"));
  EXPECT_EQ(call(window, "title", {{"label", nullptr}}), ok("Pellanova"));
  EXPECT_EQ(call(window, "title", {{"label", "other"}}), ok("Other"));
  EXPECT_EQ(call(window, "title", Json::object(), "other"), ok("Other"));
  EXPECT_EQ(call(window, "title", {{"label", "nope"}}), error("window not found"));
  EXPECT_EQ(call(window, "is_visible", {{"label", "nope"}}), error("window not found"));
  // A label of the wrong type is an argument error, not a window that cannot be found. The
  // comparison covers the text up to the colon and leaves the decoder's own wording after it open.
  const Answer wrong_type = call(window, "title", {{"label", 5}});
  EXPECT_FALSE(wrong_type.ok);
  EXPECT_TRUE(wrong_type.value.get<std::string>().starts_with("invalid args `label` for command `title`: "))
      << wrong_type;
  const Answer all = call(window, "get_all_windows");
  EXPECT_EQ(all.value.size(), 2u);
}

TEST_F(WindowPluginTest, MonitorsKeepTheirMemberOrderAndPointsFindThem) {
  // The two monitors touch at x = 1920. Right starts 100 pixels higher and covers y from -100 to
  // 1339, so the points below can fall beside, above or under one of them.
  platform.set_monitors({monitor("Left", 0, 0, 1920, 1080, 1.25), monitor("Right", 1920, -100, 2560, 1440, 1.0)});
  add_window("main");
  const Json left = {{"name", "Left"},
                     {"size", {{"width", 1920}, {"height", 1080}}},
                     {"position", {{"x", 0}, {"y", 0}}},
                     {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
                     {"scaleFactor", 1.25}};
  const Answer primary = call(window, "primary_monitor");
  EXPECT_EQ(primary, ok(left));
  // Equality of two answers looks at ok and value but not at text, so the order of the members as
  // sent is checked here on the text itself.
  EXPECT_EQ(primary.text,
            R"({"name":"Left","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
            R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1.25})");
  EXPECT_EQ(call(window, "current_monitor"), ok(left));
  const Answer all = call(window, "available_monitors");
  ASSERT_EQ(all.value.size(), 2u);
  EXPECT_EQ(all.value[1]["position"], Json({{"x", 1920}, {"y", -100}}));

  // y = -50 lies above Left but inside Right, whose top is at -100. The coordinate may also have a
  // fraction.
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 2000.5}, {"y", -50}}).value["name"], "Right");
  // The last pixel inside Left: its right and bottom edges, 1920 and 1080, no longer belong to it.
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1919}, {"y", 1079}}).value["name"], "Left");
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1920}, {"y", 1400}}), ok(nullptr));  // below Right's 1340
  EXPECT_EQ(call(window, "monitor_from_point", {{"x", -1}, {"y", 0}}), ok(nullptr));
  EXPECT_EQ(call(window, "monitor_from_point", {{"y", 0}}),
            error("invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x"));

  // Without monitors the answers are null and an empty array, not errors.
  platform.set_monitors({});
  EXPECT_EQ(call(window, "primary_monitor"), ok(nullptr));
  EXPECT_EQ(call(window, "available_monitors"), ok(Json::array()));
  Monitor unnamed = monitor("", 0, 0, 800, 600, 1.0);
  // A monitor without a name must give a JSON null, which is not the same as an empty string.
  unnamed.name.reset();
  platform.set_monitors({unnamed});
  EXPECT_EQ(call(window, "primary_monitor").value["name"], nullptr);
}

TEST_F(WindowPluginTest, ToggleMaximizeOnlyForResizableWindows) {
  add_window("main");
  add_window("fixed", {{"resizable", false}});
  // The first call maximizes and the second restores. The second names its own window, which must
  // act like leaving the label out.
  EXPECT_EQ(call(window, "internal_toggle_maximize"), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized"), ok(true));
  EXPECT_EQ(call(window, "internal_toggle_maximize", {{"label", "main"}}), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized"), ok(false));

  // For a window that cannot be resized the command still answers success and leaves the window as
  // it was; an unknown label is an error.
  EXPECT_EQ(call(window, "internal_toggle_maximize", {{"label", "fixed"}}), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized", {{"label", "fixed"}}), ok(false));
  EXPECT_EQ(call(window, "internal_toggle_maximize", {{"label", "gone"}}), error("window not found"));
}

TEST_F(WindowPluginTest, CommandsTheGrantRefusesStillWork) {
  add_window("main");
  // call takes the command straight from the plugin's table, so these run whatever a grant would
  // say.
  EXPECT_EQ(call(window, "set_title", {{"value", "Renamed"}}), ok(nullptr));
  EXPECT_EQ(call(window, "title"), ok("Renamed"));
  // The theme name is accepted in capitals and read back in lower case.
  EXPECT_EQ(call(window, "set_theme", {{"value", "DARK"}}), ok(nullptr));
  EXPECT_EQ(call(window, "theme"), ok("dark"));
  EXPECT_EQ(call(window, "maximize"), ok(nullptr));
  EXPECT_EQ(call(window, "is_maximized"), ok(true));
  EXPECT_EQ(call(window, "close"), ok(nullptr));
  // The request to close goes all the way: the platform counts one destroyed window.
  EXPECT_EQ(platform.destroyed_windows(), 1u);
  add_window("main");  // the closed window is gone; the calls below need one
  EXPECT_EQ(call(window, "set_title"),
            error("invalid args `value` for command `set_title`: command set_title missing required key value"));
  EXPECT_EQ(call(window, "set_resizable", Json::object()),
            error("invalid args `value` for command `set_resizable`: command set_resizable missing required key value"));
  // A size without its height is refused rather than filled in.
  EXPECT_EQ(call(window, "set_size", {{"value", {{"Physical", {{"width", 10}}}}}}).ok, false);
  // Absent on this platform: the dispatcher answers "Command {} not found".
  for (const char* absent : {"activity_name", "scene_identifier", "set_badge_label"}) {
    // The commands must be missing from the table itself; one that is there but answers an error
    // would not do.
    EXPECT_FALSE(window.commands.contains(absent)) << absent;
  }
}

// A window entry's JSON form makes a window with its web view of the same label; both commands do it.
TEST_F(WindowPluginTest, CreatesWindowsFromOptions) {
  add_window("main");
  // The same options object serves both plugins: this one goes through the window plugin, the next
  // through the web view plugin.
  EXPECT_EQ(call(window, "create", {{"options", {{"label", "second"}, {"title", "Second"}}}}), ok(nullptr));
  EXPECT_EQ(call(webview, "create_webview_window", {{"options", {{"label", "third"}}}}), ok(nullptr));
  EXPECT_EQ(call(window, "get_all_windows"), ok(Json::array({"main", "second", "third"})));
  EXPECT_EQ(call(window, "title", {{"label", "second"}}), ok("Second"));
  // Three web views for three windows: both create commands have added a web view along with the
  // window.
  EXPECT_EQ(call(webview, "get_all_webviews").value.size(), 3u);

  // Labels are unique among windows, so a second use is refused instead of replacing the first
  // window.
  EXPECT_EQ(call(window, "create", {{"options", {{"label", "second"}}}}),
            error("a window with label `second` already exists"));
  // An unknown field is an error and is not skipped, so a misspelt option does not pass unnoticed.
  // The list of accepted names follows the first one, and only its beginning is compared.
  const Answer unknown = call(window, "create", {{"options", {{"label", "x"}, {"colour", 1}}}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.value.get<std::string>().starts_with(
      "invalid args `options` for command `create`: unknown field `colour`, expected one of `label`"))
      << unknown;
  EXPECT_EQ(call(window, "create"),
            error("invalid args `options` for command `create`: command create missing required key options"));
  // The refused calls have left no half-made window behind.
  EXPECT_EQ(call(window, "get_all_windows"), ok(Json::array({"main", "second", "third"})));
}

TEST_F(WindowPluginTest, WebviewsByLabel) {
  // With 120 DPI set, the web view reports the same physical 1000 by 750 as the inside of its
  // window, and its position is 0, 0 within that window.
  platform.set_primary_dpi(120);
  add_window("main");
  EXPECT_EQ(call(webview, "get_all_webviews"), ok(Json::array({{{"window_label", "main"}, {"label", "main"}}})));
  EXPECT_EQ(call(webview, "webview_size"), ok({{"width", 1000}, {"height", 750}}));
  EXPECT_EQ(call(webview, "webview_position", {{"label", "main"}}), ok({{"x", 0}, {"y", 0}}));
  // The web view plugin has its own error text for an unknown label, different from the window
  // plugin's.
  EXPECT_EQ(call(webview, "webview_size", {{"label", "nope"}}), error("webview not found"));
  for (const char* absent : {"internal_toggle_devtools", "create_webview"}) {
    EXPECT_FALSE(webview.commands.contains(absent)) << absent;
  }
}


// What a change command hands the platform: the headless window records each change as decoded and keeps
// its size, position and flags as state. One table per family of commands.
namespace wc = platform::window_change;
namespace vc = platform::webview_change;
using platform::UnitSize;

// The pair of numbers a size or position change carries (a position's x and y as width and height).
template <class Change>
std::optional<UnitSize> pair_of(const Change& change) {
  // One set of lambdas serves both the window and the web view variant; the generic last one takes
  // the alternatives not listed. std::visit needs the same return type from all of them, hence the
  // spelled-out optional; the minimum and maximum sizes already carry one. An empty result can
  // mean a limit that was taken away or a change without numbers, so callers compare the kind as
  // well.
  return std::visit(support::Overloaded{
                        [](const wc::Size& c) -> std::optional<UnitSize> { return c.size; },
                        [](const wc::MinSize& c) { return c.size; },
                        [](const wc::MaxSize& c) { return c.size; },
                        [](const wc::Position& c) -> std::optional<UnitSize> {
                          // x becomes the width and y the height, and the flag for physical pixels
                          // is carried over, so `{10, -20}` in physical pixels reads as
                          // `UnitSize{10, -20, true}`.
                          return UnitSize{c.position.x, c.position.y, c.position.physical};
                        },
                        [](const wc::CursorPosition& c) -> std::optional<UnitSize> {
                          return UnitSize{c.position.x, c.position.y, c.position.physical};
                        },
                        [](const vc::Size& c) -> std::optional<UnitSize> { return c.size; },
                        [](const vc::Position& c) -> std::optional<UnitSize> {
                          return UnitSize{c.position.x, c.position.y, c.position.physical};
                        },
                        [](const auto&) -> std::optional<UnitSize> { return std::nullopt; },
                    },
                    change);
}

// Puts the window "main" in place before each test body, so the tests here need not add it.
class WindowChangesTest : public WindowPluginTest {
 protected:
  WindowChangesTest() { add_window("main"); }
  // The window is looked up again at each use and must exist, since the result is dereferenced at
  // once.
  const platform::headless::HeadlessWindow& native() { return *platform.window_of("main"); }
  const platform::headless::HeadlessWebView& native_webview() { return *platform.webview("main"); }
  // The one change the last call made.
  const platform::WindowChange& last_change() {
    // The record needs at least one change for back() to have an element.
    EXPECT_FALSE(native().changes().empty());
    return native().changes().back();
  }
};

TEST_F(WindowChangesTest, SizesAndPositionsArriveWithTheirNumbersInPlace) {
  struct Case {
    const char* command;
    Json value;
    // A default-made change that serves for its index in the variant; its contents are not looked
    // at.
    platform::WindowChange kind;
    std::optional<UnitSize> expected;
  };
  // A size or position comes as `Physical`, as `Logical`, or as bare numbers, which count as
  // logical: `{"width": 640, "height": 480}` arrives with physical false. Null takes a minimum or
  // maximum away. Uneven pairs such as 300 and 200 would show swapped numbers.
  const Case cases[] = {
      {"set_size", {{"Physical", {{"width", 300}, {"height", 200}}}}, wc::Size{}, UnitSize{300, 200, true}},
      {"set_size", {{"Logical", {{"width", 320.5}, {"height", 240}}}}, wc::Size{}, UnitSize{320.5, 240, false}},
      {"set_size", {{"width", 640}, {"height", 480}}, wc::Size{}, UnitSize{640, 480, false}},
      {"set_min_size", {{"Physical", {{"width", 100}, {"height", 50}}}}, wc::MinSize{}, UnitSize{100, 50, true}},
      {"set_min_size", nullptr, wc::MinSize{}, std::nullopt},
      {"set_max_size", {{"Logical", {{"width", 1000}, {"height", 700}}}}, wc::MaxSize{}, UnitSize{1000, 700, false}},
      {"set_max_size", nullptr, wc::MaxSize{}, std::nullopt},
      {"set_position", {{"Physical", {{"x", 10}, {"y", -20}}}}, wc::Position{}, UnitSize{10, -20, true}},
      {"set_position", {{"Logical", {{"x", 1.5}, {"y", 2}}}}, wc::Position{}, UnitSize{1.5, 2, false}},
      {"set_cursor_position", {{"x", 7}, {"y", 9}}, wc::CursorPosition{}, UnitSize{7, 9, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.value.dump());
    ASSERT_EQ(call(window, c.command, {{"value", c.value}}), ok(nullptr));
    // The kind is checked along with the numbers because different changes can carry the same
    // pair, and a removed limit reads as no pair at all.
    EXPECT_EQ(last_change().index(), c.kind.index());
    EXPECT_EQ(pair_of(last_change()), c.expected);
  }
  // The window keeps the last size and position as its own.
  EXPECT_EQ(call(window, "set_size", {{"value", {{"Physical", {{"width", 300}, {"height", 200}}}}}}), ok(nullptr));
  // Physical numbers are read back as they were set, without scaling.
  EXPECT_EQ(call(window, "inner_size"), ok({{"width", 300}, {"height", 200}}));
  EXPECT_EQ(call(window, "set_position", {{"value", {{"Physical", {{"x", 10}, {"y", -20}}}}}}), ok(nullptr));
  EXPECT_EQ(call(window, "outer_position"), ok({{"x", 10}, {"y", -20}}));
}

TEST_F(WindowChangesTest, SwitchesArriveOnAndOff) {
  // Pairs each command with the change it must cause, so a command wired to a neighbouring switch
  // fails on the index even though its value is right.
  const std::pair<const char*, platform::WindowChange> switches[] = {
      {"set_always_on_bottom", wc::AlwaysOnBottom{}}, {"set_always_on_top", wc::AlwaysOnTop{}},
      {"set_closable", wc::Closable{}},               {"set_content_protected", wc::ContentProtected{}},
      {"set_cursor_grab", wc::CursorGrab{}},          {"set_cursor_visible", wc::CursorVisible{}},
      {"set_decorations", wc::Decorations{}},         {"set_enabled", wc::Enabled{}},
      {"set_focusable", wc::Focusable{}},             {"set_fullscreen", wc::Fullscreen{}},
      {"set_ignore_cursor_events", wc::IgnoreCursorEvents{}}, {"set_maximizable", wc::Maximizable{}},
      {"set_minimizable", wc::Minimizable{}},         {"set_resizable", wc::Resizable{}},
      {"set_shadow", wc::Shadow{}},                   {"set_simple_fullscreen", wc::SimpleFullscreen{}},
      {"set_skip_taskbar", wc::SkipTaskbar{}},        {"set_visible_on_all_workspaces", wc::VisibleOnAllWorkspaces{}},
  };
  // Reads the `on` member of whichever change it gets. A change without such a member gives
  // nullopt, which equals neither true nor false, so it cannot pass for a switch that is off.
  const auto on = [](const platform::WindowChange& change) {
    return std::visit([](const auto& c) -> std::optional<bool> {
      if constexpr (requires { c.on; }) return c.on; else return std::nullopt;
    }, change);
  };
  for (const auto& [command, kind] : switches) {
    // Both values are sent, so a command that ignored its argument would fail in one of the two
    // rounds.
    for (const bool value : {false, true}) {
      SCOPED_TRACE(std::string(command) + (value ? " true" : " false"));
      ASSERT_EQ(call(window, command, {{"value", value}}), ok(nullptr));
      EXPECT_EQ(last_change().index(), kind.index());
      EXPECT_EQ(on(last_change()), value);
    }
  }
  // The flags a window answers follow the switches.
  ASSERT_EQ(call(window, "set_resizable", {{"value", false}}), ok(nullptr));
  // The loop has left each switch on, so the false just sent for resizable is a real change and
  // not a repeat.
  ASSERT_EQ(call(window, "set_fullscreen", {{"value", true}}), ok(nullptr));
  EXPECT_EQ(call(window, "is_resizable"), ok(false));
  EXPECT_EQ(call(window, "is_fullscreen"), ok(true));
}

TEST_F(WindowChangesTest, TextsColoursAndRecordsArriveDecoded) {
  struct Case {
    const char* command;
    Json value;
    // The checks read the change with std::get, which throws for another alternative, so a wrong
    // kind fails here without a comparison of indexes.
    std::function<void(const platform::WindowChange&)> check;
  };
  // Colours come as hex text or as an array. `#102030` is 16, 32, 48, and without an alpha part
  // the alpha is 255; four array numbers set it directly. Null is a value of its own for
  // attention, badge and colour, and arrives as an empty optional.
  const Case cases[] = {
      {"set_cursor_icon", "notAllowed",
       [](const auto& c) { EXPECT_EQ(std::get<wc::CursorIcon>(c).icon, wc::Cursor::NotAllowed); }},
      {"set_cursor_icon", "hand", [](const auto& c) { EXPECT_EQ(std::get<wc::CursorIcon>(c).icon, wc::Cursor::Hand); }},
      {"set_title_bar_style", "Overlay",
       [](const auto& c) { EXPECT_EQ(std::get<wc::TitleBarStyle>(c).style, "Overlay"); }},
      {"start_resize_dragging", "SouthEast",
       [](const auto& c) { EXPECT_EQ(std::get<wc::StartResizeDragging>(c).direction, wc::ResizeDirection::SouthEast); }},
      {"request_user_attention", "Critical",
       [](const auto& c) { EXPECT_EQ(std::get<wc::RequestUserAttention>(c).kind, wc::AttentionKind::Critical); }},
      {"request_user_attention", "Informational",
       [](const auto& c) { EXPECT_EQ(std::get<wc::RequestUserAttention>(c).kind, wc::AttentionKind::Informational); }},
      {"request_user_attention", nullptr,
       [](const auto& c) { EXPECT_EQ(std::get<wc::RequestUserAttention>(c).kind, std::nullopt); }},
      {"set_badge_count", 5, [](const auto& c) { EXPECT_EQ(std::get<wc::BadgeCount>(c).count, 5); }},
      {"set_badge_count", nullptr, [](const auto& c) { EXPECT_EQ(std::get<wc::BadgeCount>(c).count, std::nullopt); }},
      {"set_background_color", "#102030",
       [](const auto& c) { EXPECT_EQ(std::get<wc::BackgroundColor>(c).color, (Color{16, 32, 48, 255})); }},
      {"set_background_color", Json::array({1, 2, 3, 4}),
       [](const auto& c) { EXPECT_EQ(std::get<wc::BackgroundColor>(c).color, (Color{1, 2, 3, 4})); }},
      {"set_background_color", nullptr,
       [](const auto& c) { EXPECT_EQ(std::get<wc::BackgroundColor>(c).color, std::nullopt); }},
      {"set_progress_bar", {{"status", "normal"}, {"progress", 50}},
       [](const auto& c) {
         EXPECT_EQ(std::get<wc::ProgressBar>(c).status, wc::ProgressStatus::Normal);
         EXPECT_EQ(std::get<wc::ProgressBar>(c).progress, 50);
       }},
      {"set_progress_bar", {{"status", "indeterminate"}},
       [](const auto& c) {
         // Status and progress are independent: one that is left out arrives empty and is not
         // replaced by a default. The next case leaves out the status instead.
         EXPECT_EQ(std::get<wc::ProgressBar>(c).status, wc::ProgressStatus::Indeterminate);
         EXPECT_EQ(std::get<wc::ProgressBar>(c).progress, std::nullopt);
       }},
      {"set_progress_bar", {{"progress", 7}},
       [](const auto& c) {
         EXPECT_EQ(std::get<wc::ProgressBar>(c).status, std::nullopt);
         EXPECT_EQ(std::get<wc::ProgressBar>(c).progress, 7);
       }},
      {"set_size_constraints", {{"minWidth", 100}, {"maxHeight", 500}},
       [](const auto& c) {
         // A bound that is not given arrives as 0, so `minWidth` 100 alone makes a minimum of 100
         // by 0.
         EXPECT_EQ(std::get<wc::SizeConstraints>(c).min, (platform::LogicalSize{100, 0}));
         EXPECT_EQ(std::get<wc::SizeConstraints>(c).max, (platform::LogicalSize{0, 500}));
       }},
      {"set_effects", {{"effects", {"blur", 3}}, {"color", "#fff"}},
       [](const auto& c) {
         // The list sent is `["blur", 3]`: the entry that is not a string is dropped and the
         // command still succeeds. In the short form `#fff` each digit counts twice, so it means
         // 255, 255, 255 with full alpha.
         EXPECT_EQ(std::get<wc::Effects>(c).effects, std::vector<std::string>{"blur"});
         EXPECT_EQ(std::get<wc::Effects>(c).color, (Color{255, 255, 255, 255}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.value.dump());
    ASSERT_EQ(call(window, c.command, {{"value", c.value}}), ok(nullptr));
    c.check(last_change());
  }
  // A change that does not decode reaches no platform; a name the page may not give is refused here, on
  // every platform, with the same text.
  const std::size_t before = native().changes().size();
  // Null is no cursor icon, although other commands above take null as a reset.
  EXPECT_FALSE(call(window, "set_cursor_icon", {{"value", nullptr}}).ok);
  EXPECT_FALSE(call(window, "set_size", {{"value", {{"Physical", {{"width", 10}}}}}}).ok);
  // Names are matched exactly, capitals included: `Critical` is accepted above and `critical` is
  // refused here. The error repeats the name as it was given.
  const std::tuple<const char*, Json, const char*> unknown[] = {
      {"start_resize_dragging", "Up", "unknown resize direction Up"},
      {"set_cursor_icon", "sparkles", "unknown cursor icon sparkles"},
      {"set_cursor_icon", "noSuchCursor", "unknown cursor icon noSuchCursor"},
      {"set_cursor_icon", "not-allowed", "unknown cursor icon not-allowed"},  // the CSS spelling is not the page's
      {"set_progress_bar", {{"status", "blinking"}, {"progress", 5}}, "unknown progress bar status blinking"},
      {"request_user_attention", "critical", "unknown user attention kind critical"},
  };
  for (const auto& [command, value, text] : unknown) {
    EXPECT_EQ(call(window, command, {{"value", value}}), error(text)) << command;
  }
  // The count is the same as before the refused calls, so none of them recorded a change on the
  // window.
  EXPECT_EQ(native().changes().size(), before);
}

// Every cursor icon the page can name arrives as an icon of its own (one each, none left out); "hand" and
// "pointer", "arrow" and "default" are the same to the page but a backend may show them differently.
TEST_F(WindowChangesTest, EveryCursorNameArrivesAsItsOwnIcon) {
  // A new icon needs its name added here, or the comparison with kCursorCount below fails.
  const char* names[] = {
      "default",  "crosshair", "hand",       "arrow",   "move",       "text",         "wait",     "help",
      "progress", "notAllowed", "contextMenu", "cell",   "verticalText", "alias",      "copy",     "noDrop",
      "grab",     "grabbing",  "allScroll",  "zoomIn",  "zoomOut",    "eResize",      "nResize",  "neResize",
      "nwResize", "sResize",   "seResize",   "swResize", "wResize",   "ewResize",     "nsResize", "neswResize",
      "nwseResize", "colResize", "rowResize", "pointer",
  };
  // A set keeps equal icons once, so two names decoded to the same icon would make it smaller than
  // the list of names.
  std::set<wc::Cursor> icons;
  for (const char* name : names) {
    ASSERT_EQ(call(window, "set_cursor_icon", {{"value", name}}), ok(nullptr)) << name;
    icons.insert(std::get<wc::CursorIcon>(last_change()).icon);
  }
  EXPECT_EQ(icons.size(), std::size(names));
  // Together with the line above, this ties the number of names to the number of icons: an icon
  // without a name in the list shows up here.
  EXPECT_EQ(icons.size(), std::size_t(wc::kCursorCount));
}

TEST_F(WindowChangesTest, WebViewChangesArriveDecoded) {
  struct Case {
    const char* command;
    Json value;
    platform::WebViewChange kind;
    std::function<void(const platform::WebViewChange&)> check;
  };
  // For changes that carry no data; the comparison of the index is the whole check.
  const auto none = [](const platform::WebViewChange&) {};
  const Case cases[] = {
      {"set_webview_size", {{"Physical", {{"width", 300}, {"height", 200}}}}, vc::Size{},
       [](const auto& c) { EXPECT_EQ(pair_of(c), (UnitSize{300, 200, true})); }},
      {"set_webview_position", {{"Logical", {{"x", 4}, {"y", 8}}}}, vc::Position{},
       [](const auto& c) { EXPECT_EQ(pair_of(c), (UnitSize{4, 8, false})); }},
      {"set_webview_zoom", 1.5, vc::Zoom{}, [](const auto& c) { EXPECT_EQ(std::get<vc::Zoom>(c).factor, 1.5); }},
      {"set_webview_auto_resize", true, vc::AutoResize{}, [](const auto& c) { EXPECT_TRUE(std::get<vc::AutoResize>(c).on); }},
      {"set_webview_background_color", "#00000000", vc::BackgroundColor{},
       [](const auto& c) { EXPECT_EQ(std::get<vc::BackgroundColor>(c).color, (Color{0, 0, 0, 0})); }},
      {"set_webview_background_color", nullptr, vc::BackgroundColor{},
       [](const auto& c) { EXPECT_EQ(std::get<vc::BackgroundColor>(c).color, std::nullopt); }},
      {"webview_hide", nullptr, vc::Hide{}, none},
      {"webview_show", nullptr, vc::Show{}, none},
      {"set_webview_focus", nullptr, vc::Focus{}, none},
      {"print", nullptr, vc::Print{}, none},
      {"clear_all_browsing_data", nullptr, vc::ClearBrowsingData{}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.value.dump());
    Json args = Json::object();
    // A null in the table means that the command is called without a value, as for `print`.
    if (!c.value.is_null()) args["value"] = c.value;
    // The background colour is the exception: there null is the value itself and means a reset, so
    // it has to be sent.
    if (std::string_view(c.command).starts_with("set_webview_background")) args["value"] = c.value;
    ASSERT_EQ(call(webview, c.command, args), ok(nullptr));
    // Stops here if nothing was recorded, since back() on the next line needs an element.
    ASSERT_FALSE(native_webview().changes().empty());
    const platform::WebViewChange& change = native_webview().changes().back();
    EXPECT_EQ(change.index(), c.kind.index());
    c.check(change);
  }
  // A zoom factor that is not positive is refused before it reaches the platform.
  const std::size_t before = native_webview().changes().size();
  // Zero is refused as well as a negative factor, with the same text.
  for (const double factor : {0.0, -1.5}) {
    EXPECT_EQ(call(webview, "set_webview_zoom", {{"value", factor}}), error("the zoom factor must be a positive number"));
  }
  EXPECT_EQ(native_webview().changes().size(), before);
}

// A background colour the platform's web views cannot show is refused before it reaches them: WebView2's
// (the Windows flavour's) take alpha 255 or 0 only; a reset colour is white.
TEST_F(WindowChangesTest, AWebViewBackgroundThePlatformCannotShowIsRefused) {
  using platform::headless::Flavor;
  // An alpha of 128 lies between the two values the Windows flavour takes, so the same colour can
  // be refused there and accepted under the Linux one.
  const Json translucent = Json::array({1, 2, 3, 128});
  platform.set_flavor(Flavor::Windows);
  // Taken before the refused call, so an equal count afterwards shows that the platform was not
  // reached.
  const std::size_t before = native_webview().changes().size();
  EXPECT_EQ(call(webview, "set_webview_background_color", {{"value", translucent}}),
            error("the web view takes only an opaque or a fully transparent background colour (alpha 255 or 0)"));
  EXPECT_EQ(native_webview().changes().size(), before);
  // The two ends of the alpha range and the reset still pass under the Windows flavour, so the
  // rule does not shut out transparency as a whole.
  for (const Json& shown : {Json::array({1, 2, 3, 0}), Json::array({1, 2, 3, 255}), Json(nullptr)}) {
    EXPECT_EQ(call(webview, "set_webview_background_color", {{"value", shown}}), ok(nullptr)) << shown;
  }
  platform.set_flavor(Flavor::Linux);
  ASSERT_EQ(call(webview, "set_webview_background_color", {{"value", translucent}}), ok(nullptr));
  // Under the Linux flavour the alpha arrives unchanged as 128; it is not rounded to 0 or 255.
  EXPECT_EQ(std::get<vc::BackgroundColor>(native_webview().changes().back()).color, (Color{1, 2, 3, 128}));
}

}  // namespace
}  // namespace pellanova::testing
