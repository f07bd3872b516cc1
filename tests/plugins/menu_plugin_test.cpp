// The `menu` plugin through the page's call path (ipc scheme, invoke key, access check, dispatch) on the
// headless shell as start-up leaves it: results, error texts, what the window shows and picks on channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plugins/menu_plugin.hpp"
#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using testing::ShellFixture;

struct Answer {
  bool ok = false;
  Json value;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << (answer.ok ? "ok " : "error ") << answer.value.dump();
}

class MenuPluginTest : public ::testing::Test {
 protected:
  Answer call(const std::string& command, const Json& body) {
    auto response = f.request(command, body.dump());
    EXPECT_TRUE(response) << command << " gave no answer";
    if (!response) return {};
    return {ShellFixture::header(*response, "Shell-Response") == "ok", Json::parse(ShellFixture::body_text(*response))};
  }
  Answer menu(const std::string& command, const Json& body) { return call("plugin:menu|" + command, body); }

  // `new` of `kind`; its [rid, id].
  Json make(const std::string& kind, const Json& options, std::uint32_t channel = 1) {
    const Answer made =
        menu("new", {{"kind", kind}, {"options", options}, {"handler", "__CHANNEL__:" + std::to_string(channel)}});
    EXPECT_TRUE(made.ok) << made;
    return made.value;
  }
  static Json ref(const Json& made, const std::string& kind) { return {{"rid", made[0]}, {"kind", kind}}; }

  // Channel messages the page got since the last look, as "<channel>:<message>".
  std::vector<std::string> channel_messages() {
    std::vector<std::string> found;
    const std::string head = "window.__SHELL_INTERNALS__.runCallback(";
    for (const auto& script : f.page().evaluated_scripts()) {
      const auto message = script.find(", { message: ");
      if (!script.starts_with(head) || message == std::string::npos) continue;
      const auto end = script.find(", index: ", message);
      found.push_back(script.substr(head.size(), message - head.size()) + ":" +
                      script.substr(message + 13, end - message - 13));
    }
    f.page().clear_evaluated_scripts();
    return found;
  }

  ShellFixture f;
};

TEST_F(MenuPluginTest, NewMenuWithItemsAndItsQueries) {
  const Json made = make("Menu", {{"items", {{{"item", "Separator"}}, {{"id", "open"}, {"text", "&Open"}}}}});
  ASSERT_TRUE(made.is_array() && made.size() == 2) << made;
  EXPECT_TRUE(made[0].is_number_unsigned());
  EXPECT_TRUE(made[1].is_string());

  const Answer items = menu("items", ref(made, "Menu"));
  ASSERT_TRUE(items.ok) << items;
  ASSERT_EQ(items.value.size(), 2u) << items;
  EXPECT_EQ(items.value[0][2], "Predefined");
  EXPECT_EQ(items.value[1][1], "open");
  EXPECT_EQ(items.value[1][2], "MenuItem");
  const Json separator = items.value[0];
  const Json open = items.value[1];

  // The item references name live entries of the page's table.
  EXPECT_EQ(menu("text", {{"rid", open[0]}, {"kind", "MenuItem"}}).value, "&Open");
  EXPECT_EQ(menu("get", {{"rid", made[0]}, {"kind", "Menu"}, {"id", "open"}}).value, open);
  EXPECT_EQ(menu("get", {{"rid", made[0]}, {"kind", "Menu"}, {"id", "nobody"}}).value, nullptr);
  EXPECT_EQ(menu("remove_at", {{"rid", made[0]}, {"kind", "Menu"}, {"position", 2}}).value, nullptr);
  EXPECT_EQ(menu("remove_at", {{"rid", made[0]}, {"kind", "Menu"}, {"position", 0}}).value, separator);
  EXPECT_EQ(menu("items", ref(made, "Menu")).value, Json::array({open}));

  // A predefined item without text shows its kind's default label; insert clamps to the end.
  const Json copy = make("Predefined", {{"item", "Copy"}});
  EXPECT_EQ(menu("text", ref(copy, "Predefined")).value, "&Copy");
  Json insert = ref(made, "Menu");
  insert["items"] = {{copy[0], "Predefined"}, {{"text", "Checked"}, {"checked", true}}};
  insert["position"] = 0;
  ASSERT_TRUE(menu("insert", insert).ok);
  const Answer after = menu("items", ref(made, "Menu"));
  ASSERT_EQ(after.value.size(), 3u) << after;
  EXPECT_EQ(after.value[0], Json::array({copy[0], copy[1], "Predefined"}));
  EXPECT_EQ(after.value[1][2], "Check");
  EXPECT_EQ(after.value[2], open);
  EXPECT_EQ(menu("is_checked", {{"rid", after.value[1][0]}}).value, true);
}

TEST_F(MenuPluginTest, FailuresAnswerTheirTextsAndChangeNothing) {
  const Json bar = make("Menu", {{"items", {{{"id", "a"}, {"text", "A"}}}}});
  const Json item = make("MenuItem", {{"id", "loose"}, {"text", "Loose"}, {"accelerator", "Ctrl+L"}});
  const Json sub = make("Submenu", {{"text", "Sub"}});
  Json sub_in_bar = ref(bar, "Menu");
  sub_in_bar["items"] = {{sub[0], "Submenu"}};
  ASSERT_TRUE(menu("append", sub_in_bar).ok);
  const Json bar_items = menu("items", ref(bar, "Menu")).value;
  std::uint32_t unused_rid = 1;
  while (unused_rid == bar[0] || unused_rid == item[0] || unused_rid == sub[0]) ++unused_rid;
  const std::string invalid = "The resource id " + std::to_string(unused_rid) + " is invalid.";
  const std::string kind_error = "unexpected menu item kind";
  const std::string accel = "\"Shift + K + Alt\"";

  auto with = [](Json base, const Json& extra) {
    for (const auto& [key, value] : extra.items()) base[key] = value;
    return base;
  };
  struct Case {
    std::string command;
    Json body;
    std::string error;
  };
  const std::vector<Case> cases{
      {"popup", ref(item, "MenuItem"), kind_error},
      {"popup", {{"rid", unused_rid}, {"kind", "MenuItem"}}, kind_error},
      {"text", {{"rid", unused_rid}, {"kind", "MenuItem"}}, invalid},
      {"text", ref(item, "Check"), kind_error},
      {"items", ref(item, "MenuItem"), kind_error},
      {"is_checked", {{"rid", item[0]}}, kind_error},
      {"set_as_window_menu", {{"rid", sub[0]}}, kind_error},
      {"set_accelerator", with(ref(item, "MenuItem"), {{"accelerator", ""}}),
       "menu error: Unexpected empty token while parsing accelerator \"\""},
      {"set_accelerator", with(ref(item, "MenuItem"), {{"accelerator", "Ctrl++"}}),
       "menu error: Unexpected empty token while parsing accelerator \"Ctrl++\""},
      {"set_accelerator", with(ref(item, "MenuItem"), {{"accelerator", "Shift + K + Alt"}}),
       "menu error: Invalid accelerator format: " + accel +
           ", an accelerator should have the modifiers first and only one main key, for example: \"Shift + Alt + K\""},
      {"set_accelerator", with(ref(item, "MenuItem"), {{"accelerator", "Ctrl+Nope"}}),
       "menu error: Couldn't recognize \"Nope\" as a valid key in accelerator \"Ctrl+Nope\""},
      {"remove", with(ref(bar, "Menu"), {{"item", {item[0], "MenuItem"}}}),
       "menu error: This menu item is not a child of this `Menu` or `Submenu`"},
      {"remove", with(ref(bar, "Menu"), {{"item", {{"text", "new"}}}}),
       "menu error: This menu item is not a child of this `Menu` or `Submenu`"},
      {"remove", with(ref(bar, "Menu"), {{"item", {bar[0], "Menu"}}}), kind_error},
      {"append", with(ref(bar, "Menu"), {{"items", {{{"text", "fine"}}, {unused_rid, "MenuItem"}}}}), invalid},
      {"append", with(ref(bar, "Menu"), {{"items", {{{"text", "fine"}}, Json::object()}}}),
       "invalid args `items` for command `append`: data did not match any of the accepted menu item description forms"},
      {"append", with(ref(bar, "Menu"), {{"items", {{{"text", "fine"}, {"accelerator", "K+Ctrl"}}}}}),
       "menu error: Invalid accelerator format: \"K+Ctrl\", an accelerator should have the modifiers first and "
       "only one main key, for example: \"Shift + Alt + K\""},
      {"append", with(ref(sub, "Submenu"), {{"items", {{sub[0], "Submenu"}}}}),
       "menu error: a `Submenu` cannot be added to itself or to one of its own submenus"},
      {"set_icon", with(ref(sub, "Submenu"), {{"icon", "/tmp/icon.png"}}),
       "reading images from files is only available when support for the ICO or PNG image formats is built in"},
      {"set_icon", with(ref(sub, "Submenu"), {{"icon", {137, 80, 78, 71}}}),
       "decoding images from bytes is only available when support for the ICO or PNG image formats is built in"},
      {"set_icon", with(ref(sub, "Submenu"), {{"icon", true}}),
       "invalid args `icon` for command `set_icon`: data did not match any of the accepted image forms (a file path, "
       "image bytes, the resource id of an image, or an object with rgba, width and height)"},
      {"set_icon", with(ref(sub, "Submenu"), {{"icon", unused_rid}}), invalid},
      {"new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}, {"handler", "__CHANNEL__:1"}},
       "invalid args `options` for command `new`: unknown predefined menu item `Teleport`"},
      {"popup", with(ref(bar, "Menu"), {{"at", {{"Physical", {{"x", 1}}}}}}),
       "invalid args `at` for command `popup`: data did not match any of the accepted position forms"},
      {"popup", with(ref(bar, "Menu"), {{"window", "other"}}), "window not found"},
  };
  for (const Case& c : cases) {
    const Answer answer = menu(c.command, c.body);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.body.dump();
    EXPECT_EQ(answer.value, c.error) << c.command << " " << c.body.dump();
  }
  EXPECT_EQ(menu("items", ref(bar, "Menu")).value, bar_items);
  EXPECT_EQ(menu("items", ref(sub, "Submenu")).value, Json::array());
  EXPECT_FALSE(f.native_window().popup().has_value());

  // The tray commands are granted, but no tray plugin exists.
  for (const char* command : {"new", "set_menu", "set_tooltip"}) {
    EXPECT_EQ(call(std::string("plugin:tray|") + command, Json::object()).value, "plugin tray not found");
  }
}

TEST_F(MenuPluginTest, WindowMenuShowsChangesAndSendsPicksOnChannels) {
  const Json save = make("MenuItem", {{"id", "save"}, {"text", "&Save"}, {"accelerator", "Ctrl+S"}}, 7);
  const Json bar = make("Menu", {{"items",
                                  {{save[0], "MenuItem"},
                                   {{"id", "view"},
                                    {"text", "&View"},
                                    {"items",
                                     {{{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}, {"handler", "__CHANNEL__:9"}},
                                      {{"item", "Copy"}, {"text", "Copy it"}, {"handler", "__CHANNEL__:11"}}}}}}}},
                        3);
  EXPECT_EQ(menu("set_as_window_menu", {{"rid", bar[0]}}).value, nullptr);

  auto& window = f.native_window();
  ASSERT_TRUE(window.menu().has_value());
  const platform::MenuSpec& shown = *window.menu();
  ASSERT_EQ(shown.children.size(), 2u);
  EXPECT_EQ(shown.children[0].id, "save");
  EXPECT_EQ(shown.children[0].text, "&Save");
  ASSERT_TRUE(shown.children[0].accelerator.has_value());
  EXPECT_EQ(shown.children[0].accelerator->modifiers, 2);
  EXPECT_EQ(shown.children[0].accelerator->key, "S");
  EXPECT_EQ(shown.children[1].kind, platform::MenuSpec::Kind::Submenu);
  EXPECT_EQ(shown.children[1].children.at(0).kind, platform::MenuSpec::Kind::Check);
  EXPECT_EQ(shown.children[1].children.at(1).predefined, "Copy");
  channel_messages();

  window.pick_menu_item("save");
  window.pick_menu_item("wrap");
  window.pick_menu_item("save");
  window.pick_menu_item("copy-nobody-has");
  window.pick_menu_item(shown.children[1].children.at(1).id);
  f.platform->run_until_idle();
  EXPECT_EQ(channel_messages(),
            (std::vector<std::string>{"7:\"save\"", "9:\"wrap\"", "7:\"save\"",
                                      "11:" + Json(shown.children[1].children.at(1).id).dump()}));
  EXPECT_EQ(f.page().editing_commands(), std::vector<std::string>{"Copy"});
  const Json wrap = menu("get", {{"rid", bar[0]}, {"kind", "Menu"}, {"id", "wrap"}}).value;
  EXPECT_EQ(menu("is_checked", {{"rid", wrap[0]}}).value, true);

  // A change is shown at once; a new window menu answers the one it replaced.
  ASSERT_TRUE(menu("set_text", {{"rid", save[0]}, {"kind", "MenuItem"}, {"text", "Save &all"}}).ok);
  ASSERT_TRUE(menu("set_enabled", {{"rid", save[0]}, {"kind", "MenuItem"}, {"enabled", false}}).ok);
  EXPECT_EQ(window.menu()->children[0].text, "Save &all");
  EXPECT_FALSE(window.menu()->children[0].enabled);
  const Json other = make("Menu", Json::object());
  EXPECT_EQ(menu("set_as_window_menu", {{"rid", other[0]}, {"window", "main"}}).value, bar);
  EXPECT_TRUE(window.menu()->children.empty());
}

TEST_F(MenuPluginTest, IconsBySystemNameOrImage) {
  const Json icon = make("Icon", {{"id", "i"}, {"text", "I"}, {"icon", "Folder"}});
  const Json bar = make("Menu", {{"items", {{icon[0], "Icon"}}}});
  ASSERT_TRUE(menu("set_as_window_menu", {{"rid", bar[0]}}).ok);
  const auto shown = [this] { return f.native_window().menu()->children.at(0); };
  EXPECT_EQ(shown().icon_name, "Folder");

  const Json pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(menu("set_icon", {{"rid", icon[0]}, {"kind", "Icon"}, {"icon", {{"rgba", pixels}, {"width", 2}, {"height", 1}}}}).ok);
  EXPECT_EQ(shown().icon_name, std::nullopt);
  EXPECT_EQ(Json(shown().icon_rgba), pixels);
  EXPECT_EQ(shown().icon_width, 2u);

  const Answer image = call("plugin:image|new", {{"rgba", {9, 9, 9, 9}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(image.ok) << image;
  ASSERT_TRUE(menu("set_icon", {{"rid", icon[0]}, {"kind", "Icon"}, {"icon", image.value}}).ok);
  EXPECT_EQ(Json(shown().icon_rgba), Json({9, 9, 9, 9}));

  ASSERT_TRUE(menu("set_icon", {{"rid", icon[0]}, {"kind", "Icon"}, {"icon", nullptr}}).ok);
  EXPECT_TRUE(shown().icon_rgba.empty());
  EXPECT_EQ(menu("set_icon", {{"rid", icon[0]}, {"kind", "MenuItem"}, {"icon", "Folder"}}).value,
            "unexpected menu item kind");
}

TEST_F(MenuPluginTest, PopupAppMenuAndAbout) {
  const Json about = make("Predefined", {{"item", {{"About", {{"name", "Pellanova"}, {"version", "1.2.3"},
                                                              {"authors", {"A", "B"}}, {"comments", "Hi"}}}}}});
  const Json context_menu = make("Menu", {{"items", {{about[0], "Predefined"}, {{"id", "x"}, {"text", "X"}, {"handler", "__CHANNEL__:5"}}}}});

  ASSERT_TRUE(menu("popup", {{"rid", context_menu[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 10}, {"y", 20.5}}}}}}).ok);
  auto& window = f.native_window();
  ASSERT_TRUE(window.popup().has_value());
  EXPECT_EQ(window.popup_position(), (platform::PhysicalPosition{10, 20}));
  EXPECT_EQ(window.popup()->children.at(0).text, "&About");
  channel_messages();
  window.pick_menu_item("x", true);
  window.pick_menu_item(window.popup()->children.at(0).id, true);
  // The About item made by `new` hears its picks on that call's channel, and opens the dialog.
  EXPECT_EQ(channel_messages(), (std::vector<std::string>{"5:\"x\"", "1:" + about[1].dump()}));
  ASSERT_EQ(f.platform->about_dialogs().size(), 1u);
  EXPECT_EQ(f.platform->about_dialogs()[0].title, "About Pellanova");
  EXPECT_EQ(f.platform->about_dialogs()[0].text, "Name: Pellanova\nVersion: 1.2.3\nAuthors: A, B\n\nHi");

  // Without `at` the menu pops up at the cursor.
  ASSERT_TRUE(menu("popup", {{"rid", context_menu[0]}, {"kind", "Menu"}}).ok);
  EXPECT_FALSE(window.popup_position().has_value());

  // The application menu shows on windows without a menu of their own; setting it again answers the previous.
  EXPECT_EQ(menu("set_as_app_menu", {{"rid", context_menu[0]}}).value, nullptr);
  ASSERT_TRUE(window.menu().has_value());
  EXPECT_EQ(window.menu()->id, context_menu[1]);
  const Json defaults = menu("create_default", Json::object()).value;
  EXPECT_EQ(menu("set_as_app_menu", {{"rid", defaults[0]}}).value, context_menu);
  EXPECT_EQ(menu("items", {{"rid", defaults[0]}, {"kind", "Menu"}}).value.size(), window.menu()->children.size());
  // The application bar menus of another system: a submenu or a top-level menu, answered and left alone.
  for (const char* command : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
    const Json sub = menu("items", {{"rid", defaults[0]}, {"kind", "Menu"}}).value[0];
    EXPECT_EQ(menu(command, {{"rid", sub[0]}}).value, nullptr);
    const Answer top = menu(command, {{"rid", defaults[0]}});
    EXPECT_TRUE(top.ok) << top;
    EXPECT_EQ(top.value, nullptr);
    EXPECT_EQ(menu(command, {{"rid", 4242}}).value, "The resource id 4242 is invalid.");
  }
  EXPECT_EQ(window.menu()->id, defaults[1]);
}

// A page's resource table is bounded; what needs several entries gets all of them or none, and a refused
// command changes nothing.
TEST_F(MenuPluginTest, ThePagesResourcesAreBoundedAndAddsAreAllOrNothing) {
  ResourceTable& table = f.shell.webview("main")->resources;
  // A menu shown as the application menu whose entry the page closed: replacing it needs an entry again.
  const Json shown = make("Menu", {{"text", "shown"}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", shown[0]}}).ok);
  ASSERT_TRUE(table.close(shown[0].get<std::uint32_t>()));
  while (table.size() < ResourceTable::kMaxEntries - 3) ASSERT_TRUE(table.add(std::make_shared<Resource>()));
  const Json full = ResourceTable::full_text();
  const auto expect_full = [&](const Answer& answer, const char* what) {
    EXPECT_FALSE(answer.ok) << what;
    EXPECT_EQ(answer.value, full) << what;
  };
  const Json two_items = Json::array({{{"text", "a"}}, {{"text", "b"}}});
  const auto image = [this] {
    return call("plugin:image|new", {{"rgba", Json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}});
  };

  // A menu with two items needs three entries: refused when two are left, and nothing of it stays.
  const Json other = make("Menu", {{"text", "other"}});
  const Answer made = menu("new", {{"kind", "Submenu"}, {"options", {{"text", "m"}, {"items", two_items}}},
                                   {"handler", "__CHANNEL__:1"}});
  expect_full(made, "menu with two items");
  EXPECT_EQ(table.size(), ResourceTable::kMaxEntries - 2);
  // Two items appended to a menu that fits: refused, the menu stays empty; one fits.
  const Json submenu = make("Submenu", {{"text", "s"}});
  const Json container = {{"rid", submenu[0]}, {"kind", "Submenu"}};
  expect_full(menu("append", {{"rid", submenu[0]}, {"kind", "Submenu"}, {"items", two_items}}), "two items");
  EXPECT_EQ(menu("items", container).value, Json::array());
  EXPECT_TRUE(menu("append", {{"rid", submenu[0]}, {"kind", "Submenu"}, {"items", Json::array({{{"text", "a"}}})}}).ok);
  EXPECT_EQ(table.size(), ResourceTable::kMaxEntries);
  // Images, the default menu and the reference to the menu a new one replaces are refused the same way,
  // and nothing changes: the shown menu is still the one shown.
  expect_full(image(), "image");
  expect_full(menu("create_default", Json::object()), "default menu");
  expect_full(menu("set_as_app_menu", {{"rid", other[0]}}), "replaced menu");
  EXPECT_EQ(table.size(), ResourceTable::kMaxEntries);
  // Closing one makes room: the replaced menu's reference names the menu shown before.
  ASSERT_TRUE(table.close(submenu[0].get<std::uint32_t>()));
  const Answer replaced = menu("set_as_app_menu", {{"rid", other[0]}});
  ASSERT_TRUE(replaced.ok) << replaced;
  EXPECT_EQ(replaced.value[1], shown[1]);
  expect_full(image(), "image when full again");
}

// What a page's resources keep of its data (pixels, menu texts and icons) is bounded too, and a change past
// the bound is refused the same way, changing nothing.
TEST_F(MenuPluginTest, TheBytesThePagesResourcesKeepAreBounded) {
  ResourceTable& table = f.shell.webview("main")->resources;
  struct Kept final : Resource {
    std::size_t bytes;
    explicit Kept(std::size_t count) : bytes(count) {}
    std::size_t kept_bytes() const override { return bytes; }
  };
  const Json item = make("MenuItem", {{"text", "ab"}, {"id", "i"}});  // 3 bytes: its id and text
  const Json iconic = make("Icon", {{"text", ""}, {"id", "j"}});        // 1 byte
  const std::size_t used = table.bytes();
  auto heavy = table.add(std::make_shared<Kept>(ResourceTable::kMaxBytes - used - 10));
  ASSERT_TRUE(heavy);
  const Json over = ResourceTable::bytes_text();
  const auto image = [this](int pixels) {
    return call("plugin:image|new", {{"rgba", std::vector<int>(std::size_t(pixels) * 4, 7)}, {"width", pixels}, {"height", 1}});
  };
  // 10 bytes left: a 2-pixel image fits (8), a 1-pixel one then does not.
  EXPECT_TRUE(image(2).ok);
  EXPECT_EQ(image(1).value, over);
  // A longer text or an icon is refused and changes nothing; a shorter text gives room back.
  const Json labelled = {{"rid", item[0]}, {"kind", "MenuItem"}};
  Json longer = labelled;
  longer["text"] = "abcdef";
  EXPECT_EQ(menu("set_text", longer).value, over);
  EXPECT_EQ(menu("text", labelled).value, "ab");
  Json icon = {{"rid", iconic[0]}, {"kind", "Icon"},
               {"icon", {{"rgba", Json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}}}};
  EXPECT_EQ(menu("set_icon", icon).value, over);
  Json shorter = labelled;
  shorter["text"] = "";
  EXPECT_TRUE(menu("set_text", shorter).ok);
  EXPECT_TRUE(menu("set_icon", icon).ok);  // 2 + 2 given back, 4 taken
  EXPECT_EQ(menu("new", {{"kind", "Menu"}, {"options", {{"text", "x"}, {"id", "long enough"}}}, {"handler", "__CHANNEL__:1"}})
                .value,
            over);
  EXPECT_EQ(table.bytes(), ResourceTable::kMaxBytes);
  // Closing makes room again.
  ASSERT_TRUE(table.close(*heavy));
  EXPECT_TRUE(image(1).ok);
}

// A menu tree is bounded in depth and in size as it is shown (a submenu held in two places counts twice):
// a page past a bound gets a menu error, nothing changes, and what was built stays usable.
TEST_F(MenuPluginTest, TreesAreBoundedInDepthAndSize) {
  const auto append = [this](const Json& container, const Json& items) {
    return menu("append", {{"rid", container[0]}, {"kind", "Submenu"}, {"items", items}});
  };

  // A chain of nested submenus, each added to a new one. Unbounded, 50,000 levels crashed `get`.
  Json inner = make("Submenu", {{"text", "0"}});
  std::optional<Answer> refused;
  for (int level = 1; level < 50'000 && !refused; ++level) {
    const Json outer = make("Submenu", {{"text", std::to_string(level)}});
    const Answer added = append(outer, Json::array({Json::array({inner[0], "Submenu"})}));
    if (added.ok) inner = outer; else refused = added;
  }
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->value, "menu error: menus can be nested at most 32 levels deep");
  EXPECT_EQ(menu("get", {{"rid", inner[0]}, {"kind", "Submenu"}, {"id", "nobody"}}).value, nullptr);

  // Each submenu holding the previous one twice doubles the shown tree. Unbounded, depth 22 took seconds.
  const Json first = make("Submenu", {{"text", "leaf"}});
  Json doubled = first;
  refused.reset();
  for (int level = 1; level < 40 && !refused; ++level) {
    const Json twice = Json::array({Json::array({doubled[0], "Submenu"}), Json::array({doubled[0], "Submenu"})});
    const Answer made = menu("new", {{"kind", "Submenu"}, {"options", {{"text", "x"}, {"items", twice}}},
                                     {"handler", "__CHANNEL__:1"}});
    if (made.ok) doubled = made.value; else refused = made;
  }
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->value, "menu error: a menu can hold at most 10000 entries, its submenus' included");
  EXPECT_EQ(menu("get", {{"rid", doubled[0]}, {"kind", "Submenu"}, {"id", "nobody"}}).value, nullptr);

  // The largest tree (8,191 entries) holds `first` in 4,096 places: one item more there would pass the
  // bound, so it is refused and `first` stays empty.
  const Answer grown = append(first, Json::array({{{"text", "one more"}}}));
  EXPECT_EQ(grown.value, "menu error: a menu can hold at most 10000 entries, its submenus' included");
  EXPECT_EQ(menu("items", {{"rid", first[0]}, {"kind", "Submenu"}}).value, Json::array());
  // Taking a copy out of the top makes room below again.
  ASSERT_TRUE(menu("remove_at", {{"rid", doubled[0]}, {"kind", "Submenu"}, {"position", 0}}).ok);
  EXPECT_TRUE(append(first, Json::array({{{"text", "one more"}}})).ok);
}

// The menus belong to the run, not to the windows there were: a window made later shows the application
// menu at once, and its picks reach the page.
TEST_F(MenuPluginTest, WindowMadeLaterShowsTheAppMenu) {
  const Json app_menu = make("Menu", {{"items", {{{"id", "x"}, {"text", "X"}, {"handler", "__CHANNEL__:1"}}}}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", app_menu[0]}}).ok);
  WindowEntry entry = f.context.configuration.windows.at(0);
  entry.label = "later";
  ASSERT_TRUE(open_window(f.shell, entry));
  auto& later = f.native_window("later");
  ASSERT_TRUE(later.menu().has_value());
  EXPECT_EQ(later.menu()->id, app_menu[1]);
  channel_messages();
  later.pick_menu_item("x");
  f.platform->run_until_idle();
  EXPECT_EQ(channel_messages(), (std::vector<std::string>{"1:\"x\""}));
}

}  // namespace
}  // namespace pellanova
