#pragma once
// The JSON form of a window entry: the options object of the window-creation commands.
//
// Every key is optional and takes the entry's default when omitted. Keys are the camel-case field
// names; every name of more than one word but `windowClassname` is also accepted in kebab case, and
// `disableInputAccessoryView` also as "disable_input_accessory_view": 97 keys in all. An unknown key
// fails with "unknown field `{key}`, expected one of `label`, ..."; a field given twice, also under
// two of its forms, fails with "duplicate field `{field}`".
#include <span>
#include <string>

#include "config/configuration.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pellanova {

Result<WindowEntry> window_entry_from_json(const Json& value);

// Every accepted key: each field's camel-case name followed by its aliases, in field order.
std::span<const std::string> window_entry_keys();

// A theme's name, as a window entry and the theme commands take it: "dark" in any ASCII case is the dark
// theme, any other text the light one.
Theme theme_from_name(std::string_view name);

// The colour forms on their own (hex text, [r, g, b], [r, g, b, a], {red, green, blue, alpha}).
Result<Color> color_from_json(const Json& value);

// The message of a value that matches none of the accepted forms of `type` ("Color", ...).
std::string no_matching_form_message(std::string_view type);

}  // namespace pellanova
