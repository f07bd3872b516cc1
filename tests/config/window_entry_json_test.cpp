/*
 * Checks how a JSON object becomes a WindowEntry: which keys are accepted, which value forms each
 * field takes, and the exact message for a refused input. Most tests feed a JSON literal through
 * from_text or error_of, while the table-driven ones build the Json value directly and pass it to
 * window_entry_from_json. The messages are compared as text, so a change of wording in the reader
 * has to be matched here.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/window_entry_json.hpp"

namespace pellanova {
namespace {

// The literals must be valid JSON: the Result carries faults found by window_entry_from_json, not
// those of the parser.
Result<WindowEntry> from_text(const char* text) { return window_entry_from_json(Json::parse(text)); }

// Success turns into a marker text, so a fault that goes unnoticed shows up as a readable mismatch
// and error() is not read from a Result that holds a value.
std::string error_of(const char* text) {
  const auto entry = from_text(text);
  return entry ? std::string("(no error)") : entry.error();
}

TEST(WindowEntryJsonTest, EmptyObjectGivesEveryDefault) {
  const auto entry = from_text("{}");
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(entry->label, "main");
  EXPECT_EQ(entry->title, "Shell App");
  EXPECT_EQ(entry->url.kind, PageUrl::Kind::Application);
  EXPECT_EQ(entry->url.path, "index.html");
  EXPECT_EQ(entry->width, 800);
  EXPECT_EQ(entry->height, 600);
  EXPECT_TRUE(entry->create && entry->visible && entry->resizable && entry->decorations && entry->focus &&
              entry->focusable && entry->drag_drop_enabled && entry->shadow && entry->maximizable &&
              entry->minimizable && entry->closable && entry->allow_link_preview && entry->general_autofill_enabled);
  EXPECT_FALSE(entry->center || entry->fullscreen || entry->transparent || entry->maximized ||
               entry->always_on_top || entry->always_on_bottom || entry->skip_taskbar || entry->incognito ||
               entry->use_https_scheme || entry->zoom_hotkeys_enabled || entry->javascript_disabled);
  EXPECT_FALSE(entry->theme.has_value());
  EXPECT_FALSE(entry->x.has_value());
  EXPECT_FALSE(entry->window_classname.has_value());
  EXPECT_EQ(entry->title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(entry->scroll_bar_style, ScrollBarStyle::Default);
  EXPECT_EQ(*entry, WindowEntry{});  // the JSON defaults are the record's defaults
}

TEST(WindowEntryJsonTest, AcceptsExactlyTheNamesAndTheirAliases) {
  const auto keys = window_entry_keys();
  // The count covers aliases as well as main names. The set drops repeats, so an equal size shows
  // that no spelling is listed twice.
  EXPECT_EQ(keys.size(), 97u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 97u);
  // Mostly hyphenated aliases. One field also has an underscore form, and `windowClassname` is
  // spelled with a small n.
  for (const char* key : {"user-agent", "drag-drop-enabled", "min-width", "always-on-top", "visible-on-all-workspaces",
                          "additional-browser-args", "use-https-scheme", "general-autofill-enabled",
                          "disable-input-accessory-view", "disable_input_accessory_view", "windowClassname"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
  // Every key is accepted on its own.
  for (const auto& key : keys) {
    Json object = Json::object();
    // Null is a probe that needs no knowledge of the field's type: an optional field accepts it
    // and another refuses it with a type error. Both outcomes prove that the key was recognised,
    // while an "unknown field" message fails the check below.
    object[key] = nullptr;
    const auto entry = window_entry_from_json(object);
    // rfind with position 0 can match at the start of the text and nowhere else, so this is a
    // prefix test.
    const bool type_error = !entry && entry.error().rfind("invalid type: null", 0) == 0;
    EXPECT_TRUE(entry.has_value() || type_error) << key << ": " << entry.error();
  }
  const auto aliased = from_text(R"({"user-agent": "UA", "always-on-top": true, "disable_input_accessory_view": true})");
  ASSERT_TRUE(aliased.has_value()) << aliased.error();
  EXPECT_EQ(aliased->user_agent, "UA");
  EXPECT_TRUE(aliased->always_on_top);
  EXPECT_TRUE(aliased->disable_input_accessory_view);
}

TEST(WindowEntryJsonTest, UnknownAndDuplicateFields) {
  const auto unknown = error_of(R"({"windowClassName": "x"})");
  // The full list of names is long, so its start and two later stretches are pinned. They show
  // that an alias follows directly after its main name.
  EXPECT_EQ(unknown.rfind("unknown field `windowClassName`, expected one of `label`, `create`, `url`, `userAgent`, "
                          "`user-agent`, ",
                          0),
            0u)
      << unknown;
  // `theme` comes straight after `windowClassname`, so this field has no alias in the list; the
  // hyphenated spelling is refused below.
  EXPECT_NE(unknown.find("`windowClassname`, `theme`"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("`generalAutofillEnabled`, `general-autofill-enabled`"), std::string::npos);
  EXPECT_EQ(error_of(R"({"window-classname": "x"})").rfind("unknown field `window-classname`", 0), 0u);

  // The two spellings are different keys to JSON, so the parser keeps both and the reader has to
  // notice the clash. The message gives the main name whichever spelling comes first.
  EXPECT_EQ(error_of(R"({"user-agent": "a", "userAgent": "b"})"), "duplicate field `userAgent`");
  EXPECT_EQ(error_of(R"({"userAgent": "a", "user-agent": "b"})"), "duplicate field `userAgent`");
  EXPECT_EQ(error_of(R"({"disableInputAccessoryView": true, "disable_input_accessory_view": true})"),
            "duplicate field `disableInputAccessoryView`");
}

TEST(WindowEntryJsonTest, UrlForms) {
  struct Case {
    const char* url;
    PageUrl::Kind kind;
  };
  // An http or https address is External, and an absolute URL with another scheme is Custom. Text
  // without a scheme, with or without a leading slash, is an Application path.
  for (const auto& c : {Case{"https://example.com/app", PageUrl::Kind::External},
                        Case{"http://localhost:3000/", PageUrl::Kind::External},
                        Case{"index.html", PageUrl::Kind::Application},
                        Case{"/settings/profile", PageUrl::Kind::Application},
                        Case{"app://localhost/page", PageUrl::Kind::Custom},
                        Case{"mailto:someone@example.com", PageUrl::Kind::Custom}}) {
    const auto entry = window_entry_from_json(Json{{"url", c.url}});
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ(entry->url.kind, c.kind) << c.url;
    // External and Custom entries hold a parsed URL; an Application entry leaves it empty.
    EXPECT_EQ(entry->url.url.has_value(), c.kind != PageUrl::Kind::Application) << c.url;
  }
  EXPECT_EQ(window_entry_from_json(Json{{"url", "index.html"}})->url.text(), "index.html");
  // The text comes from the parsed URL, not from the input: scheme and host are in lower case and
  // the empty path has become "/".
  EXPECT_EQ(window_entry_from_json(Json{{"url", "HTTPS://Example.COM"}})->url.text(), "https://example.com/");
  EXPECT_EQ(error_of(R"({"url": 5})"), "invalid type: integer `5`, expected a URL or an application path");
}

TEST(WindowEntryJsonTest, ThemeAndTitleBarStyleIgnoreCase) {
  struct Case {
    Json theme;
    std::optional<Theme> expected;
  };
  // An unknown or empty name is not an error but falls back to Light, so a misspelt "drak" would
  // read as the light theme. Null differs from that: it leaves the theme unset.
  for (const auto& c : {Case{"dark", Theme::Dark}, Case{"DaRk", Theme::Dark}, Case{"light", Theme::Light},
                        Case{"sepia", Theme::Light}, Case{"", Theme::Light}, Case{nullptr, std::nullopt}}) {
    const auto entry = window_entry_from_json(Json{{"theme", c.theme}});
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ(entry->theme, c.expected) << c.theme.dump();
  }
  // The leniency covers the wording of a string, not its type.
  EXPECT_EQ(error_of(R"({"theme": true})"), "invalid type: boolean `true`, expected a string");

  struct StyleCase {
    const char* text;
    TitleBarStyle expected;
  };
  // As with the theme, letter case is ignored and an unknown style falls back, here to Visible.
  for (const auto& c : {StyleCase{"Overlay", TitleBarStyle::Overlay}, StyleCase{"TRANSPARENT", TitleBarStyle::Transparent},
                        StyleCase{"visible", TitleBarStyle::Visible}, StyleCase{"other", TitleBarStyle::Visible}}) {
    EXPECT_EQ(window_entry_from_json(Json{{"titleBarStyle", c.text}})->title_bar_style, c.expected) << c.text;
  }
}

TEST(WindowEntryJsonTest, ColourForms) {
  struct Case {
    Json value;
    Color expected;
  };
  // The "#" is optional and hex digits may be in either case. In the three-digit form each digit
  // is doubled, so "a" becomes 0xaa, which is 170. Where strings or arrays give no alpha it is
  // 255, so [1, 2, 3] reads as {1, 2, 3, 255}.
  const Case good[] = {
      {"#abc", {0xaa, 0xbb, 0xcc, 0xff}},
      {"abc", {0xaa, 0xbb, 0xcc, 0xff}},
      {"#102030", {0x10, 0x20, 0x30, 0xff}},
      {"#10203040", {0x10, 0x20, 0x30, 0x40}},
      {"#A0b0C0", {0xa0, 0xb0, 0xc0, 0xff}},
      {Json::array({1, 2, 3}), {1, 2, 3, 255}},
      {Json::array({1, 2, 3, 4}), {1, 2, 3, 4}},
      {Json{{"red", 9}, {"green", 8}, {"blue", 7}, {"alpha", 6}}, {9, 8, 7, 6}},
  };
  for (const auto& c : good) {
    const auto entry = window_entry_from_json(Json{{"backgroundColor", c.value}});
    ASSERT_TRUE(entry.has_value()) << c.value.dump() << ": " << entry.error();
    EXPECT_EQ(entry->background_color, c.expected) << c.value.dump();
  }
  const std::string length = "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff";
  const std::string none = no_matching_form_message("Color");
  // Length is judged without the "#", so "#" counts as zero digits and "#abcd" as four. "#ggg" has
  // a valid length but bad digits and gets the general message. So do arrays that are too short or
  // hold a number outside 0 to 255, and an object without alpha, which has no default in that
  // form.
  const std::pair<Json, std::string> bad[] = {
      {"#abcd", length},   {"#abcde", length}, {"", length},        {"#", length},
      {"#ggg", none},      {Json::array({1, 2}), none},             {Json::array({1, 2, 300}), none},
      {Json::array({1, 2, -1}), none},         {Json{{"red", 1}, {"green", 2}, {"blue", 3}}, none},
      {42, none},          {true, none},
  };
  for (const auto& [value, message] : bad) {
    const auto entry = window_entry_from_json(Json{{"backgroundColor", value}});
    ASSERT_FALSE(entry.has_value()) << value.dump();
    EXPECT_EQ(entry.error(), message) << value.dump();
  }
  // The colour of the window effects takes the same forms.
  const auto effects = from_text(R"({"windowEffects": {"effects": ["mica", "acrylic"], "color": "#fff", "radius": 4}})");
  ASSERT_TRUE(effects.has_value()) << effects.error();
  // The effects keep the order in which the JSON lists them.
  EXPECT_EQ(effects->window_effects->effects, (std::vector{WindowEffect::Mica, WindowEffect::Acrylic}));
  EXPECT_EQ(effects->window_effects->color, (Color{255, 255, 255, 255}));
  EXPECT_EQ(effects->window_effects->radius, 4);
  EXPECT_EQ(error_of(R"({"windowEffects": {"effects": ["glass"]}})").rfind(
                "unknown variant `glass`, expected one of `appearanceBased`, `light`, ", 0),
            0u);
}

TEST(WindowEntryJsonTest, PreventOverflowForms) {
  const auto flag = from_text(R"({"preventOverflow": true})");
  ASSERT_TRUE(flag.has_value());
  // A boolean is stored as a boolean and is not turned into a margin.
  EXPECT_EQ(flag->prevent_overflow, PreventOverflow(true));
  const auto margin = from_text(R"({"prevent-overflow": {"width": 10, "height": 20}})");
  ASSERT_TRUE(margin.has_value()) << margin.error();
  EXPECT_EQ(margin->prevent_overflow, PreventOverflow(PreventOverflowMargin{10, 20}));
  EXPECT_FALSE(from_text(R"({"preventOverflow": null})")->prevent_overflow.has_value());
  // Each text fails both forms: a number, a string, a margin without height, and one with a
  // negative width. The message names the type as a whole, not the part at fault.
  for (const char* text : {R"({"preventOverflow": 5})", R"({"preventOverflow": "yes"})",
                           R"({"preventOverflow": {"width": 10}})", R"({"preventOverflow": {"width": -1, "height": 2}})"}) {
    EXPECT_EQ(error_of(text), no_matching_form_message("PreventOverflow")) << text;
  }
}

TEST(WindowEntryJsonTest, OtherFieldsAndTypeErrors) {
  // Sets many fields in one object, with a fractional width, a negative position and an identifier
  // of exactly 16 bytes whose last one is 255, the largest value a byte holds.
  const auto entry = from_text(R"({
    "label": "second", "title": "Two", "width": 1024.5, "x": 10, "y": -20, "create": false,
    "scrollBarStyle": "fluentOverlay", "backgroundThrottling": "suspend", "proxyUrl": "http://proxy:8080",
    "dataDirectory": "/tmp/data", "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255],
    "trafficLightPosition": {"x": 1, "y": 2}, "devtools": false})");
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(entry->label, "second");
  EXPECT_EQ(entry->width, 1024.5);
  EXPECT_EQ(entry->y, -20);
  EXPECT_FALSE(entry->create);
  EXPECT_EQ(entry->scroll_bar_style, ScrollBarStyle::FluentOverlay);
  EXPECT_EQ(entry->background_throttling, BackgroundThrottling::Suspend);
  // Parsing adds the root path, hence the final slash that the input lacks.
  EXPECT_EQ(entry->proxy_url->href(), "http://proxy:8080/");
  EXPECT_EQ(entry->data_directory, std::filesystem::path("/tmp/data"));
  EXPECT_EQ(entry->data_store_identifier->back(), 255);
  EXPECT_EQ(entry->traffic_light_position, (LogicalPoint{1, 2}));
  EXPECT_EQ(entry->devtools, false);

  // "invalid type" means the wrong kind of JSON value, while "invalid value" means a string that
  // does not parse. Null is refused for `visible` because that field is a plain boolean with a
  // default, not an optional. Two permitted variants are joined with "or"; three are introduced by
  // "one of".
  const std::pair<const char*, const char*> errors[] = {
      {R"([])", "invalid type: sequence, expected a window entry object"},
      {R"({"visible": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"visible": null})", "invalid type: null, expected a boolean"},
      {R"({"width": "wide"})", "invalid type: string \"wide\", expected a number"},
      {R"({"title": 1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"scrollBarStyle": "thin"})", "unknown variant `thin`, expected `default` or `fluentOverlay`"},
      {R"({"backgroundThrottling": "off"})", "unknown variant `off`, expected one of `disabled`, `suspend`, `throttle`"},
      {R"({"proxyUrl": "not a url"})", "invalid value: string \"not a url\", expected a URL"},
      {R"({"dataStoreIdentifier": [1, 2]})", "invalid length 2, expected an array of 16 bytes"},
      {R"({"trafficLightPosition": {"x": 1}})", "missing field `y`"},
      // The first fault in document order wins.
      {R"({"visible": 1, "bogus": 2})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& [text, message] : errors) EXPECT_EQ(error_of(text), message) << text;
}

}  // namespace
}  // namespace pellanova
