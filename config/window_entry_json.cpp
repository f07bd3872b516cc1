/*
 * Turns a JSON object into a window entry by looking each key up in a table and running the reader
 * stored with the matched field. The table is built once, on first use, from a list pairing a key
 * name with a member of the entry and a reader; the alias spellings and the text listing the
 * accepted keys are derived from that list. A reader checks the kind of the JSON value and returns
 * either a result or an error text, and the first error ends the whole conversion. Colour and
 * theme parsing can also be called on their own.
 */
#include "config/window_entry_json.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "support/ascii.hpp"

namespace pellanova {

namespace {

// ---- error texts ----------------------------------------------------------------------------------

std::string describe(const Json& value) {
  // Scalars show their value in the error text, while containers are reduced to a kind: `[1,2]`
  // gives "sequence" and `{"a":1}` gives "map". A string is dumped, so it keeps its quotes and
  // escapes.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    default:
      return "map";
  }
}

// `expected` ends the sentence, so it has to be a noun phrase: the number 5 given to read_bool
// yields "invalid type: integer `5`, expected a boolean".
std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
  return failure("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// One name gives "`a`", two give "`a` or `b`", three give "one of `a`, `b`, `c`". An empty list
// gives an empty text.
std::string backquoted_list(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() && names.size() == 2 ? " or " : ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return names.size() > 2 ? "one of " + text : text;
}

std::unexpected<std::string> unknown_variant(std::string_view given, std::span<const std::string_view> names) {
  return failure("unknown variant `" + std::string(given) + "`, expected " + backquoted_list(names));
}

// ---- scalar readers --------------------------------------------------------------------------------

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<double> read_number(const Json& value) {
  // Integers pass as well, so 800 arrives as 800.0; the string "800" does not.
  if (!value.is_number()) return invalid_type(value, "a number");
  return value.get<double>();
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// An unsigned integer no larger than `max`; nothing when the value is of another kind.
template <class T>
std::optional<T> as_unsigned(const Json& value) {
  // A floating point value is refused even when it is whole: 16 passes, 16.0 gives nothing.
  if (!value.is_number_integer()) return std::nullopt;
  // The JSON type stores a non-negative number as unsigned when parsed from text but as signed
  // when built from a signed C++ integer, so both branches have to accept values from zero up.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<T>::max()) return static_cast<T>(number);
    return std::nullopt;
  }
  const auto number = value.get<std::int64_t>();
  // The sign is tested before the cast because -1 would wrap to 18446744073709551615, which a
  // 64-bit T would accept.
  if (number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max()) return static_cast<T>(number);
  return std::nullopt;
}

// ---- the sub-forms -----------------------------------------------------------------------------------

Result<PageUrl> read_page_url(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a URL or an application path");
  const auto& text = value.get_ref<const std::string&>();
  // A failed parse is no error here: the text is kept as an application path, so every string is
  // accepted.
  if (auto parsed = url::Url::parse(text)) return PageUrl::absolute(std::move(*parsed));
  return PageUrl::application(text);
}

Result<url::Url> read_url(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a URL");
  if (auto parsed = url::Url::parse(value.get_ref<const std::string&>())) return std::move(*parsed);
  // Unlike read_page_url there is no fallback, so text that does not parse is reported together
  // with its content.
  return failure("invalid value: " + describe(value) + ", expected a URL");
}

Result<Theme> read_theme(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  // Once the value is a string this cannot fail, because an unknown name falls back to the light
  // theme.
  return theme_from_name(value.get_ref<const std::string&>());
}

Result<TitleBarStyle> read_title_bar_style(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  // Case is ignored and unknown text is not an error: "OVERLAY" gives Overlay, while a misspelt
  // "overlya" gives Visible.
  const auto text = support::to_ascii_lower(value.get<std::string>());
  if (text == "overlay") return TitleBarStyle::Overlay;
  if (text == "transparent") return TitleBarStyle::Transparent;
  return TitleBarStyle::Visible;
}

// A string naming one of `names`; the result is its index.
template <class E, std::size_t N>
Result<E> read_variant(const Json& value, const std::string_view (&names)[N]) {
  if (!value.is_string()) return invalid_type(value, "a string");
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    // The index is cast straight to E, so `names` has to follow the enumerators' values from 0
    // without gaps. The comparison is exact, case included: "Suspend" does not match "suspend".
    if (text == names[i]) return static_cast<E>(i);
  }
  return unknown_variant(text, names);
}

// Position carries the meaning in these three lists: "throttle" at index 2 becomes
// static_cast<BackgroundThrottling>(2). Reordering a list, or its enumeration alone, still
// compiles but changes what the accepted texts select.
constexpr std::string_view scroll_bar_style_names[] = {"default", "fluentOverlay"};
constexpr std::string_view background_throttling_names[] = {"disabled", "suspend", "throttle"};
constexpr std::string_view effect_state_names[] = {"followsWindowActiveState", "active", "inactive"};

Result<ScrollBarStyle> read_scroll_bar_style(const Json& value) {
  return read_variant<ScrollBarStyle>(value, scroll_bar_style_names);
}
Result<BackgroundThrottling> read_background_throttling(const Json& value) {
  return read_variant<BackgroundThrottling>(value, background_throttling_names);
}

Result<PreventOverflow> read_prevent_overflow(const Json& value) {
  if (value.is_boolean()) return PreventOverflow(value.get<bool>());
  // Both keys are checked first because the const operator[] below requires an existing key.
  // Further keys in the object are ignored.
  if (value.is_object() && value.contains("width") && value.contains("height")) {
    const auto width = as_unsigned<std::uint32_t>(value["width"]);
    const auto height = as_unsigned<std::uint32_t>(value["height"]);
    // A margin that is negative, fractional or above 4294967295 leaves its optional empty, so
    // {"width": 10, "height": -1} ends in the same message as a value of the wrong kind.
    if (width && height) return PreventOverflow(PreventOverflowMargin{*width, *height});
  }
  return failure(no_matching_form_message("PreventOverflow"));
}

Result<LogicalPoint> read_position(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a position {x, y}");
  LogicalPoint point;
  // Each key is paired with the coordinate it fills, x first, so an empty object reports the
  // missing `x` and never reaches y. A null coordinate counts as present and fails as an invalid
  // type.
  for (const auto& [name, target] : {std::pair{"x", &point.x}, std::pair{"y", &point.y}}) {
    if (!value.contains(name)) return failure(std::string("missing field `") + name + "`");
    auto number = read_number(value[name]);
    if (!number) return failure(std::move(number.error()));
    *target = *number;
  }
  return point;
}

Result<WindowEffects> read_window_effects(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "window effects {effects, state, radius, color}");
  WindowEffects effects;
  // This is the one required key; the other three may be left out and then keep the defaults of
  // WindowEffects.
  if (!value.contains("effects")) return failure("missing field `effects`");
  const auto& list = value["effects"];
  if (!list.is_array()) return invalid_type(list, "a list of effect names");
  std::string_view names[window_effect_count];
  // Slot i receives the name of the effect whose value is i, which is the order read_variant needs
  // for its cast.
  for (std::size_t i = 0; i < window_effect_count; ++i) names[i] = window_effect_name(static_cast<WindowEffect>(i));
  // Effects keep the order given, repeats included, and an empty list is accepted. A single
  // unknown name fails the whole value.
  for (const auto& item : list) {
    auto effect = read_variant<WindowEffect>(item, names);
    if (!effect) return failure(std::move(effect.error()));
    effects.effects.push_back(*effect);
  }
  // For this key and the two below, null is treated like a missing key.
  if (value.contains("state") && !value["state"].is_null()) {
    auto state = read_variant<WindowEffectState>(value["state"], effect_state_names);
    if (!state) return failure(std::move(state.error()));
    effects.state = *state;
  }
  if (value.contains("radius") && !value["radius"].is_null()) {
    auto radius = read_number(value["radius"]);
    if (!radius) return failure(std::move(radius.error()));
    effects.radius = *radius;
  }
  if (value.contains("color") && !value["color"].is_null()) {
    auto color = color_from_json(value["color"]);
    if (!color) return failure(std::move(color.error()));
    effects.color = *color;
  }
  return effects;
}

Result<std::filesystem::path> read_path(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a path");
  return std::filesystem::path(value.get<std::string>());
}

Result<std::array<std::uint8_t, 16>> read_data_store_identifier(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "an array of 16 bytes");
  // Checking the length first keeps the loop's indices inside the array and stops a longer array
  // from being silently cut to 16 bytes.
  if (value.size() != 16) return failure("invalid length " + std::to_string(value.size()) + ", expected an array of 16 bytes");
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    // 256, -1, 1.5 and "7" all give nothing here and fail with the offending element in the text.
    const auto byte = as_unsigned<std::uint8_t>(value[i]);
    if (!byte) return failure("invalid value: " + describe(value[i]) + ", expected a byte (0 to 255)");
    bytes[i] = *byte;
  }
  return bytes;
}

// ---- the field table ------------------------------------------------------------------------------------

using Apply = std::function<Result<void>(const Json&, WindowEntry&)>;

// Wraps a member pointer and a reader in one callable type, so that fields of different types fit
// in one table. Both are captured by value and stay valid as long as the callable does. Null gets
// no special treatment: it goes to the reader, and read_bool, for one, rejects it. The member is
// assigned only after the reader succeeds.
template <class T, class Reader>
Apply set(T WindowEntry::*member, Reader read) {
  return [member, read](const Json& value, WindowEntry& entry) -> Result<void> {
    auto result = read(value);
    if (!result) return failure(std::move(result.error()));
    entry.*member = std::move(*result);
    return {};
  };
}

// An optional field: null means absent.
template <class T, class Reader>
Apply set(std::optional<T> WindowEntry::*member, Reader read) {
  return [member, read](const Json& value, WindowEntry& entry) -> Result<void> {
    // Both templates match a std::optional member, and the compiler picks this more specialised
    // one. Null is answered before the reader runs, so one reader serves plain and optional
    // members alike.
    if (value.is_null()) {
      entry.*member = std::nullopt;
      return {};
    }
    auto result = read(value);
    if (!result) return failure(std::move(result.error()));
    entry.*member = std::move(*result);
    return {};
  };
}

// `name` is the camel-case key and also the name shown in a duplicate-field error, whichever form
// was used. The two flags matter only for names containing a capital: "title" has kebab_alias set
// but gets a single key.
struct Field {
  std::string name;
  Apply apply;
  bool kebab_alias = true;   // accepted in kebab case too (names of more than one word)
  bool snake_alias = false;  // accepted in snake case too
};

std::vector<Field> make_fields() {
  using E = WindowEntry;
  // The order of the rows fixes the order of window_entry_keys and of the list in the
  // unknown-field error. After name and setter come the optional kebab and snake flags: `false` on
  // windowClassname withholds "window-classname", and `true, true` on disableInputAccessoryView
  // adds both aliases. A member without a row cannot be set from JSON.
  std::vector<Field> fields = {
      {"label", set(&E::label, read_string)},
      {"create", set(&E::create, read_bool)},
      {"url", set(&E::url, read_page_url)},
      {"userAgent", set(&E::user_agent, read_string)},
      {"dragDropEnabled", set(&E::drag_drop_enabled, read_bool)},
      {"center", set(&E::center, read_bool)},
      {"x", set(&E::x, read_number)},
      {"y", set(&E::y, read_number)},
      {"width", set(&E::width, read_number)},
      {"height", set(&E::height, read_number)},
      {"minWidth", set(&E::min_width, read_number)},
      {"minHeight", set(&E::min_height, read_number)},
      {"maxWidth", set(&E::max_width, read_number)},
      {"maxHeight", set(&E::max_height, read_number)},
      {"preventOverflow", set(&E::prevent_overflow, read_prevent_overflow)},
      {"resizable", set(&E::resizable, read_bool)},
      {"maximizable", set(&E::maximizable, read_bool)},
      {"minimizable", set(&E::minimizable, read_bool)},
      {"closable", set(&E::closable, read_bool)},
      {"title", set(&E::title, read_string)},
      {"fullscreen", set(&E::fullscreen, read_bool)},
      {"focus", set(&E::focus, read_bool)},
      {"focusable", set(&E::focusable, read_bool)},
      {"transparent", set(&E::transparent, read_bool)},
      {"maximized", set(&E::maximized, read_bool)},
      {"visible", set(&E::visible, read_bool)},
      {"decorations", set(&E::decorations, read_bool)},
      {"alwaysOnBottom", set(&E::always_on_bottom, read_bool)},
      {"alwaysOnTop", set(&E::always_on_top, read_bool)},
      {"visibleOnAllWorkspaces", set(&E::visible_on_all_workspaces, read_bool)},
      {"contentProtected", set(&E::content_protected, read_bool)},
      {"skipTaskbar", set(&E::skip_taskbar, read_bool)},
      {"windowClassname", set(&E::window_classname, read_string), false},
      {"theme", set(&E::theme, read_theme)},
      {"titleBarStyle", set(&E::title_bar_style, read_title_bar_style)},
      {"trafficLightPosition", set(&E::traffic_light_position, read_position)},
      {"hiddenTitle", set(&E::hidden_title, read_bool)},
      {"acceptFirstMouse", set(&E::accept_first_mouse, read_bool)},
      {"tabbingIdentifier", set(&E::tabbing_identifier, read_string)},
      {"additionalBrowserArgs", set(&E::additional_browser_args, read_string)},
      {"shadow", set(&E::shadow, read_bool)},
      {"windowEffects", set(&E::window_effects, read_window_effects)},
      {"incognito", set(&E::incognito, read_bool)},
      {"parent", set(&E::parent, read_string)},
      {"proxyUrl", set(&E::proxy_url, read_url)},
      {"zoomHotkeysEnabled", set(&E::zoom_hotkeys_enabled, read_bool)},
      {"browserExtensionsEnabled", set(&E::browser_extensions_enabled, read_bool)},
      {"useHttpsScheme", set(&E::use_https_scheme, read_bool)},
      {"devtools", set(&E::devtools, read_bool)},
      {"backgroundColor", set(&E::background_color, color_from_json)},
      {"backgroundThrottling", set(&E::background_throttling, read_background_throttling)},
      {"javascriptDisabled", set(&E::javascript_disabled, read_bool)},
      {"allowLinkPreview", set(&E::allow_link_preview, read_bool)},
      {"disableInputAccessoryView", set(&E::disable_input_accessory_view, read_bool), true, true},
      {"dataDirectory", set(&E::data_directory, read_path)},
      {"dataStoreIdentifier", set(&E::data_store_identifier, read_data_store_identifier)},
      {"scrollBarStyle", set(&E::scroll_bar_style, read_scroll_bar_style)},
      {"activityName", set(&E::activity_name, read_string)},
      {"createdByActivityName", set(&E::created_by_activity_name, read_string)},
      {"requestedBySceneIdentifier", set(&E::requested_by_scene_identifier, read_string)},
      {"generalAutofillEnabled", set(&E::general_autofill_enabled, read_bool)},
  };
  return fields;
}

// "dragDropEnabled" -> "drag" + separator + "drop" + separator + "enabled".
std::string split_words(std::string_view camel, char separator) {
  std::string text;
  for (const char c : camel) {
    // Every capital starts a new word, so "proxyUrl" gives "proxy-url", while a run of capitals as
    // in "proxyURL" would give "proxy-u-r-l".
    if (std::isupper(static_cast<unsigned char>(c))) {
      text += separator;
      text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      text += c;
    }
  }
  return text;
}

// `fields` has its initializer run before the constructor body, which derives the other three
// members from it. `field_of` stores indices into `fields`, so that vector must not be reordered
// afterwards.
struct KeyTable {
  std::vector<Field> fields = make_fields();
  std::vector<std::string> keys;                          // every accepted key, in order
  std::map<std::string, std::size_t, std::less<>> field_of;  // key -> index into fields
  std::string expected;                                   // the list for the unknown-field text

  KeyTable() {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& field = fields[i];
      std::vector<std::string> forms{field.name};
      // A capital marks a name of several words: "minWidth" yields the keys "minWidth" and
      // "min-width", "title" just itself.
      const bool several_words = std::any_of(field.name.begin(), field.name.end(),
                                             [](unsigned char c) { return std::isupper(c) != 0; });
      if (several_words && field.kebab_alias) forms.push_back(split_words(field.name, '-'));
      if (several_words && field.snake_alias) forms.push_back(split_words(field.name, '_'));
      for (auto& form : forms) {
        // The map copies the form before `keys` takes it by move; in the reverse order the map
        // would store a moved-from string.
        field_of.emplace(form, i);
        keys.push_back(std::move(form));
      }
    }
    // The views are taken once `keys` is complete, since further growth could move the strings and
    // leave the views dangling. `expected` owns its text and does not depend on them.
    std::vector<std::string_view> views(keys.begin(), keys.end());
    expected = backquoted_list(views);
  }
};

const KeyTable& key_table() {
  // Initialization runs once even when several threads make the first call, and the table then
  // lives until the program exits, so references to it and spans over its keys stay valid.
  static const KeyTable table;
  return table;
}

}  // namespace

std::string no_matching_form_message(std::string_view type) {
  return "data did not match any accepted form of " + std::string(type);
}

Theme theme_from_name(std::string_view name) {
  return support::to_ascii_lower(std::string(name)) == "dark" ? Theme::Dark : Theme::Light;
}

Result<Color> color_from_json(const Json& value) {
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    // One '#' at most is dropped: "fff" and "#fff" are equal, but "##fff" still has four
    // characters and fails the length test.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Length is judged before content, so "#ggggg" gets the length message and "#ggg" the general
    // one.
    if (text.size() != 3 && text.size() != 6 && text.size() != 8) {
      return failure("Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff");
    }
    if (text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
      return failure(no_matching_form_message("Color"));
    }
    const auto digit = [&](std::size_t at) {
      const char c = text[at];
      // The text holds nothing but hex digits by now, and ASCII places '0' to '9' below the
      // letters, so the comparison is enough to tell them apart. 'B' is lowered to 'b' and gives
      // 11.
      return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
    };
    Color color;
    if (text.size() == 3) {
      // Multiplying by 17 repeats the digit (d * 16 + d), so "#f80" becomes 255, 136, 0 with alpha
      // 255.
      color = {static_cast<std::uint8_t>(digit(0) * 17), static_cast<std::uint8_t>(digit(1) * 17),
               static_cast<std::uint8_t>(digit(2) * 17), 255};
    } else {
      const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(digit(at) * 16 + digit(at + 1)); };
      // The digit pairs start at 0, 2 and 4, with alpha at 6 when present: "#ff800040" becomes
      // 255, 128, 0, 64, and "#ff8000" is opaque.
      color = {byte(0), byte(2), byte(4), text.size() == 8 ? byte(6) : std::uint8_t{255}};
    }
    return color;
  }
  if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
    // Alpha starts at 255, so the three-element form is opaque.
    std::uint8_t channels[4] = {0, 0, 0, 255};
    bool all_bytes = true;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto byte = as_unsigned<std::uint8_t>(value[i]);
      // One bad channel rejects the whole array; [256, 0, 0] is not clamped but falls through to
      // the general message.
      all_bytes = all_bytes && byte.has_value();
      if (byte) channels[i] = *byte;
    }
    if (all_bytes) return Color{channels[0], channels[1], channels[2], channels[3]};
  }
  if (value.is_object()) {
    std::uint8_t channels[4] = {};
    bool all_bytes = true;
    const char* names[] = {"red", "green", "blue", "alpha"};
    for (std::size_t i = 0; i < 4; ++i) {
      // A missing channel counts as a bad one, alpha included: {"red": 1, "green": 2, "blue": 3}
      // fails although [1, 2, 3] is accepted.
      const auto byte = value.contains(names[i]) ? as_unsigned<std::uint8_t>(value[names[i]]) : std::nullopt;
      all_bytes = all_bytes && byte.has_value();
      if (byte) channels[i] = *byte;
    }
    if (all_bytes) return Color{channels[0], channels[1], channels[2], channels[3]};
  }
  return failure(no_matching_form_message("Color"));
}

std::span<const std::string> window_entry_keys() { return key_table().keys; }

Result<WindowEntry> window_entry_from_json(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a window entry object");
  const auto& table = key_table();
  // Starts from the defaults, so an empty object gives a default entry. On an error the partly
  // filled entry is dropped.
  WindowEntry entry;
  // Indexed by field rather than by key, so "minWidth" together with "min-width" hits the same
  // slot and fails as a duplicate of `minWidth`.
  std::vector<bool> seen(table.fields.size(), false);
  for (const auto& [key, member] : value.items()) {
    const auto found = table.field_of.find(key);
    if (found == table.field_of.end()) return failure("unknown field `" + key + "`, expected " + table.expected);
    const auto& field = table.fields[found->second];
    if (seen[found->second]) return failure("duplicate field `" + field.name + "`");
    seen[found->second] = true;
    if (auto applied = field.apply(member, entry); !applied) return failure(std::move(applied.error()));
  }
  return entry;
}

}  // namespace pellanova
