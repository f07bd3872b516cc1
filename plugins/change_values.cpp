#include "plugins/change_values.hpp"

#include <cctype>

#include "config/window_entry_json.hpp"
#include "plugins/image_plugin.hpp"
#include "runtime/shell.hpp"
#include "support/numeric.hpp"
#include "window/window.hpp"

namespace pellanova {
namespace {

struct Pair {
  double first = 0, second = 0;
  bool physical = false;
};

// {"Logical": {a, b}}, {"Physical": {a, b}} or a plain {a, b} (logical).
Result<Pair> decode_pair(const Arguments& args, const Json& value, const char* a, const char* b) {
  const Json* inner = &value;
  bool physical = false;
  if (value.is_object() && value.size() == 1 && (value.contains("Logical") || value.contains("Physical"))) {
    physical = value.contains("Physical");
    inner = &value.front();
  }
  if (inner->is_object() && inner->contains(a) && inner->contains(b) && (*inner)[a].is_number() &&
      (*inner)[b].is_number()) {
    return Pair{(*inner)[a].get<double>(), (*inner)[b].get<double>(), physical};
  }
  return failure(args.error("value", std::string("expected a logical or physical value with ") + a + " and " + b));
}

// A required `value` that is absent or null.
Result<void> missing_value(const Arguments& args) {
  auto value = args.required_value("value");
  if (!value) return std::unexpected(value.error());
  return failure(args.error("value", "invalid type: null, expected a value"));
}

}  // namespace

Result<platform::Rgba> colour_from_json(const Json& value) {
  auto colour = color_from_json(value);
  if (!colour) return std::unexpected(colour.error());
  return platform::Rgba{colour->red, colour->green, colour->blue, colour->alpha};
}

Result<std::optional<platform::Theme>> decode_theme(const Arguments& args, std::string_view key) {
  auto text = args.optional<std::string>(key);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<platform::Theme>{};
  std::string lower = **text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::optional<platform::Theme>(lower == "dark" ? platform::Theme::Dark : platform::Theme::Light);
}

Result<void> decode_window_change(const Invocation& inv, ChangeValue kind, platform::WindowChange& change,
                                  std::shared_ptr<const Image>& image) {
  const Arguments args = inv.args();
  if (kind == ChangeValue::None) return {};
  if (kind == ChangeValue::Flag) {
    auto flag = args.required<bool>("value");
    if (!flag) return std::unexpected(flag.error());
    change.flag = *flag;
    return {};
  }
  if (kind == ChangeValue::Text || kind == ChangeValue::OptionalText) {
    auto text = args.optional<std::string>("value");
    if (!text) return std::unexpected(text.error());
    if (!*text && kind == ChangeValue::Text) return missing_value(args);
    change.text = *text;
    return {};
  }
  if (kind == ChangeValue::OptionalNumber) {
    auto number = args.optional<std::int64_t>("value");
    if (!number) return std::unexpected(number.error());
    change.number = *number;
    return {};
  }
  if (kind == ChangeValue::Number) {
    auto number = args.required<double>("value");
    if (!number) return std::unexpected(number.error());
    change.x = *number;
    return {};
  }
  // The remaining forms are JSON objects, arrays or null.
  auto optional_value = args.optional<Json>("value");
  if (!optional_value) return std::unexpected(optional_value.error());
  const bool may_be_null = kind == ChangeValue::OptionalSize || kind == ChangeValue::OptionalColor ||
                           kind == ChangeValue::OptionalImage;
  if (!*optional_value) {
    if (may_be_null) return {};
    return missing_value(args);
  }
  const Json& value = **optional_value;
  switch (kind) {
    case ChangeValue::Position:
    case ChangeValue::Size:
    case ChangeValue::OptionalSize: {
      const bool position = kind == ChangeValue::Position;
      auto pair = decode_pair(args, value, position ? "x" : "width", position ? "y" : "height");
      if (!pair) return std::unexpected(pair.error());
      change.x = pair->first;
      change.y = pair->second;
      change.physical = pair->physical;
      return {};
    }
    case ChangeValue::OptionalColor: {
      auto colour = colour_from_json(value);
      if (!colour) return failure(args.error("value", colour.error()));
      change.color = *colour;
      return {};
    }
    case ChangeValue::Image:
    case ChangeValue::OptionalImage: {
      auto found = image_argument(inv, "value", value);
      if (!found) return std::unexpected(found.error());
      image = *found;
      change.image = image->view();
      return {};
    }
    case ChangeValue::Progress: {
      if (!value.is_object()) return failure(args.error("value", "expected an object with status and progress"));
      if (value.contains("status") && value["status"].is_string()) change.text = value["status"].get<std::string>();
      if (value.contains("progress") && value["progress"].is_number()) {
        const Json& progress = value["progress"];
        change.number = progress.is_number_float() ? support::saturate<std::int64_t>(progress.get<double>())
                        : progress.is_number_unsigned() ? support::saturate<std::int64_t>(double(progress.get<std::uint64_t>()))
                                                         : progress.get<std::int64_t>();
      }
      return {};
    }
    case ChangeValue::Constraints: {
      if (!value.is_object()) return failure(args.error("value", "expected an object of size constraints"));
      const auto number = [&](const char* key) { return value.contains(key) && value[key].is_number(); };
      if (number("minWidth") || number("minHeight")) {
        change.min_size = platform::LogicalSize{value.value("minWidth", 0.0), value.value("minHeight", 0.0)};
      }
      if (number("maxWidth") || number("maxHeight")) {
        change.max_size = platform::LogicalSize{value.value("maxWidth", 0.0), value.value("maxHeight", 0.0)};
      }
      return {};
    }
    case ChangeValue::Effects: {
      std::string names;
      if (value.is_object() && value.contains("effects") && value["effects"].is_array()) {
        for (const Json& name : value["effects"]) {
          if (!name.is_string()) continue;
          if (!names.empty()) names += ',';
          names += name.get<std::string>();
        }
      }
      change.text = names;
      if (value.is_object() && value.contains("color") && !value["color"].is_null()) {
        auto colour = colour_from_json(value["color"]);
        if (!colour) return failure(args.error("value", colour.error()));
        change.color = *colour;
      }
      return {};
    }
    default:
      return {};
  }
}

Result<void> decode_webview_change(const Invocation& inv, ChangeValue kind, platform::WebViewChange& change) {
  platform::WindowChange window_change;
  std::shared_ptr<const Image> unused;
  auto decoded = decode_window_change(inv, kind, window_change, unused);
  if (!decoded) return decoded;
  change.flag = window_change.flag;
  change.x = window_change.x;
  change.y = window_change.y;
  change.physical = window_change.physical;
  change.color = window_change.color;
  return {};
}

Result<Json> create_window_from_options(Shell& shell, const Arguments& args) {
  auto options = args.required_value("options");
  if (!options) return std::unexpected(options.error());
  auto entry = window_entry_from_json(**options);
  if (!entry) return failure(args.error("options", entry.error()));
  auto created = create_window(shell, *entry);
  if (!created) return std::unexpected(created.error());
  return Json(nullptr);
}

}  // namespace pellanova
