/*
 * Decodes the JSON arguments of a page's window and web view commands into the typed changes the
 * platform code applies. A command supplies a variant whose alternative says which kind of change
 * it is; decode copies it and lets ChangeReader fill in the copy from the argument named "value".
 * The reader has an overload for each form a value can take, built on shared helpers for texts,
 * sizes, positions, colours and images. An error drops the half-filled copy, so a caller never
 * sees a partly decoded change. Window creation takes its own path, from "options" through a
 * window entry to open_window.
 */
#include "plugins/change_values.hpp"

#include <concepts>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "config/window_entry_json.hpp"
#include "plugins/image_plugin.hpp"
#include "plugins/menu_plugin.hpp"
#include "runtime/shell.hpp"
#include "support/numeric.hpp"
#include "window/window.hpp"

namespace pellanova {

// The result has two layers: a failure when the argument cannot be read as text, and inside a
// success either a theme or none when the page gave no text. set_app_theme takes none as the
// system's theme.
Result<std::optional<Theme>> decode_theme(const Arguments& args, std::string_view key) {
  auto text = args.optional<std::string>(key);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Theme>{};
  return std::optional<Theme>(theme_from_name(**text));
}

namespace {

namespace wc = platform::window_change;
namespace vc = platform::webview_change;

// The value the page names, from a table of its names; another name is "unknown WHAT NAME".
template <class Value, std::size_t N>
Result<Value> named(const std::pair<std::string_view, Value> (&names)[N], std::string_view what,
                    const std::string& name) {
  // The comparison is exact, including case. The tables hold a few dozen names at most, so a
  // linear search is enough.
  for (const auto& [known, value] : names) {
    if (name == known) return value;
  }
  return failure("unknown " + std::string(what) + " " + name);
}

// The cursor icons by the page's names.
constexpr std::pair<std::string_view, wc::Cursor> kCursors[] = {
    {"default", wc::Cursor::Default},       {"crosshair", wc::Cursor::Crosshair},
    {"hand", wc::Cursor::Hand},             {"arrow", wc::Cursor::Arrow},
    {"move", wc::Cursor::Move},             {"text", wc::Cursor::Text},
    {"wait", wc::Cursor::Wait},             {"help", wc::Cursor::Help},
    {"progress", wc::Cursor::Progress},     {"notAllowed", wc::Cursor::NotAllowed},
    {"contextMenu", wc::Cursor::ContextMenu}, {"cell", wc::Cursor::Cell},
    {"verticalText", wc::Cursor::VerticalText}, {"alias", wc::Cursor::Alias},
    {"copy", wc::Cursor::Copy},             {"noDrop", wc::Cursor::NoDrop},
    {"grab", wc::Cursor::Grab},             {"grabbing", wc::Cursor::Grabbing},
    {"allScroll", wc::Cursor::AllScroll},   {"zoomIn", wc::Cursor::ZoomIn},
    {"zoomOut", wc::Cursor::ZoomOut},       {"eResize", wc::Cursor::EResize},
    {"nResize", wc::Cursor::NResize},       {"neResize", wc::Cursor::NeResize},
    {"nwResize", wc::Cursor::NwResize},     {"sResize", wc::Cursor::SResize},
    {"seResize", wc::Cursor::SeResize},     {"swResize", wc::Cursor::SwResize},
    {"wResize", wc::Cursor::WResize},       {"ewResize", wc::Cursor::EwResize},
    {"nsResize", wc::Cursor::NsResize},     {"neswResize", wc::Cursor::NeswResize},
    {"nwseResize", wc::Cursor::NwseResize}, {"colResize", wc::Cursor::ColResize},
    {"rowResize", wc::Cursor::RowResize},   {"pointer", wc::Cursor::Pointer},
};
// Only the counts are compared, 36 on each side now. An enumerator added before Pointer without a
// row here stops the build; a wrong name or a row given twice does not.
static_assert(std::size(kCursors) == wc::kCursorCount, "every cursor icon has its name");

// These names begin with a capital, unlike the camelCase cursor names, so "east" is an unknown
// resize direction.
constexpr std::pair<std::string_view, wc::ResizeDirection> kResizeDirections[] = {
    {"East", wc::ResizeDirection::East},           {"North", wc::ResizeDirection::North},
    {"NorthEast", wc::ResizeDirection::NorthEast}, {"NorthWest", wc::ResizeDirection::NorthWest},
    {"South", wc::ResizeDirection::South},         {"SouthEast", wc::ResizeDirection::SouthEast},
    {"SouthWest", wc::ResizeDirection::SouthWest}, {"West", wc::ResizeDirection::West},
};

constexpr std::pair<std::string_view, wc::ProgressStatus> kProgressStatuses[] = {
    {"none", wc::ProgressStatus::None},     {"normal", wc::ProgressStatus::Normal},
    {"indeterminate", wc::ProgressStatus::Indeterminate}, {"paused", wc::ProgressStatus::Paused},
    {"error", wc::ProgressStatus::Error},
};

constexpr std::pair<std::string_view, wc::AttentionKind> kAttentionKinds[] = {
    {"Critical", wc::AttentionKind::Critical},
    {"Informational", wc::AttentionKind::Informational},
};

// Reads `value` in the form each kind of change takes.
class ChangeReader {
 public:
  // `image` is null for web view changes. Only kinds decoded through decode_window_change may
  // therefore reach the image helper, which writes through the pointer without testing it.
  ChangeReader(const Invocation& inv, std::shared_ptr<const Image>* image) : inv_(inv), args_(inv.args()), image_(image) {}

  // Kinds without a value.
  template <class Change>
    requires std::is_empty_v<Change>
  Result<void> read(Change&) { return {}; }

  // Switches.
  template <class Change>
    requires std::same_as<decltype(Change::on), bool>
  Result<void> read(Change& change) { return assign(change.on, args_.required<bool>("value")); }

  // Null stops asking for attention.
  Result<void> read(wc::RequestUserAttention& change) {
    auto name = args_.optional<std::string>("value");
    if (!name) return std::unexpected(name.error());
    // The kind copied by decode stays as it is, which for a default one is none.
    if (!*name) return {};
    return assign(change.kind, named(kAttentionKinds, "user attention kind", **name));
  }
  Result<void> read(wc::CursorIcon& change) {
    std::string name;
    // A missing or null name is an error here, unlike for RequestUserAttention, because there is
    // no icon that "nothing" could stand for.
    if (auto read = text(name); !read) return read;
    return assign(change.icon, named(kCursors, "cursor icon", name));
  }
  Result<void> read(wc::TitleBarStyle& change) { return text(change.style); }
  Result<void> read(wc::StartResizeDragging& change) {
    std::string name;
    if (auto read = text(name); !read) return read;
    return assign(change.direction, named(kResizeDirections, "resize direction", name));
  }
  Result<void> read(wc::BadgeCount& change) { return assign(change.count, args_.optional<std::int64_t>("value")); }
  Result<void> read(vc::Zoom& change) {
    if (auto read = assign(change.factor, args_.required<double>("value")); !read) return read;
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, whereas a test
    // for factor <= 0 would let it through.
    if (!(change.factor > 0)) return failure("the zoom factor must be a positive number");
    return {};
  }

  Result<void> read(wc::Position& change) { return position(change.position); }
  Result<void> read(wc::CursorPosition& change) { return position(change.position); }
  Result<void> read(vc::Position& change) { return position(change.position); }
  Result<void> read(wc::Size& change) { return size(change.size); }
  Result<void> read(vc::Size& change) { return size(change.size); }
  // Minimum and maximum sizes accept null, which leaves the field without a size, while the plain
  // Size kinds above demand a value.
  Result<void> read(wc::MinSize& change) { return optional_size(change.size); }
  Result<void> read(wc::MaxSize& change) { return optional_size(change.size); }
  Result<void> read(wc::BackgroundColor& change) { return optional_colour(change.color); }
  // A colour the platform's web views cannot show is refused here (a reset one is white, always shown).
  Result<void> read(vc::BackgroundColor& change) {
    // The colour has to be decoded first, since the platform check looks at the finished change. A
    // null colour is checked as well, in its default form.
    if (auto read = optional_colour(change.color); !read) return read;
    return check_webview_background(inv_.shell.platform(), change.or_default());
  }

  Result<void> read(wc::Icon& change) {
    auto value = object(false);
    if (!value) return std::unexpected(value.error());
    return image(**value, change.image);
  }
  Result<void> read(wc::OverlayIcon& change) {
    auto value = object(true);
    if (!value) return std::unexpected(value.error());
    if (!*value) return {};
    // The view is created empty first so that the helper has a field to fill. If reading the image
    // fails, decode discards the change along with this empty view.
    return image(**value, change.image.emplace());
  }

  Result<void> read(wc::ProgressBar& change) {
    auto found = object(false);
    if (!found) return std::unexpected(found.error());
    const Json& value = **found;
    if (!value.is_object()) return failure(args_.error("value", "expected an object with status and progress"));
    // Status and progress are independent, and one that is absent or of another type stays none,
    // which means unchanged. A status that is text but not a known name is an error.
    if (value.contains("status") && value["status"].is_string()) {
      auto status = named(kProgressStatuses, "progress bar status", value["status"].get<std::string>());
      if (!status) return std::unexpected(status.error());
      change.status = *status;
    }
    if (value.contains("progress") && value["progress"].is_number()) {
      const Json& progress = value["progress"];
      // The three number forms are separated because a float or an unsigned value can lie outside
      // the signed 64-bit range, so both go through saturate as doubles. A signed number already
      // fits and is taken directly. A parsed 50 is held as unsigned and passes through 50.0 back
      // to 50.
      change.progress = progress.is_number_float() ? support::saturate<std::int64_t>(progress.get<double>())
                        : progress.is_number_unsigned()
                            ? support::saturate<std::int64_t>(double(progress.get<std::uint64_t>()))
                            : progress.get<std::int64_t>();
    }
    return {};
  }

  Result<void> read(wc::SizeConstraints& change) {
    auto found = object(false);
    if (!found) return std::unexpected(found.error());
    const Json& value = **found;
    if (!value.is_object()) return failure(args_.error("value", "expected an object of size constraints"));
    const auto number = [&](const char* key) { return value.contains(key) && value[key].is_number(); };
    // One number of a pair is enough, and an absent partner counts as 0: {"minWidth": 300} gives a
    // minimum of 300 by 0 and leaves the maximum none.
    if (number("minWidth") || number("minHeight")) {
      change.min = platform::LogicalSize{value.value("minWidth", 0.0), value.value("minHeight", 0.0)};
    }
    if (number("maxWidth") || number("maxHeight")) {
      change.max = platform::LogicalSize{value.value("maxWidth", 0.0), value.value("maxHeight", 0.0)};
    }
    return {};
  }

  Result<void> read(wc::Effects& change) {
    auto found = object(false);
    if (!found) return std::unexpected(found.error());
    const Json& value = **found;
    // The list is read leniently: entries that are not text are skipped, and a value without an
    // "effects" array gives an empty list. A colour that cannot be decoded is an error all the
    // same.
    if (value.is_object() && value.contains("effects") && value["effects"].is_array()) {
      for (const Json& name : value["effects"]) {
        if (name.is_string()) change.effects.push_back(name.get<std::string>());
      }
    }
    if (value.is_object() && value.contains("color") && !value["color"].is_null()) {
      auto colour = color_from_json(value["color"]);
      if (!colour) return failure(args_.error("value", colour.error()));
      change.color = *colour;
    }
    return {};
  }

 private:
  // Passes an error on or moves the value into the field, which stays untouched on failure. The
  // field may be an optional while the value is plain, as with the attention kind.
  template <class Field, class Read>
  static Result<void> assign(Field& field, Read read) {
    if (!read) return std::unexpected(read.error());
    field = std::move(*read);
    return {};
  }

  // A required text: absent or null is a missing value.
  Result<void> text(std::string& field) {
    auto text = args_.optional<std::string>("value");
    if (!text) return std::unexpected(text.error());
    // The optional read reports a wrong type itself, so only absent and null remain to be told
    // apart by missing_value.
    if (!*text) return missing_value();
    field = std::move(**text);
    return {};
  }

  // A required `value` that is absent or null.
  Result<void> missing_value() {
    // Callers come here after an optional read found nothing. An absent argument fails in
    // required_value with that function's own error; if it succeeds, the value can only be null.
    // Either way the result is a failure.
    auto value = args_.required_value("value");
    if (!value) return std::unexpected(value.error());
    return failure(args_.error("value", "invalid type: null, expected a value"));
  }

  // The forms that are JSON objects, arrays or null: the value, or none where null is allowed.
  Result<std::optional<Json>> object(bool may_be_null) {
    auto value = args_.optional<Json>("value");
    // Errors, present values and permitted nulls go back as they are. With may_be_null false, a
    // success therefore holds a value, and callers rely on this when they dereference twice
    // without a test.
    if (!value || *value || may_be_null) return value;
    auto missing = missing_value();
    return std::unexpected(missing.error());
  }

  // {"Logical": {a, b}}, {"Physical": {a, b}} or a plain {a, b} (logical).
  Result<platform::UnitSize> pair(const Json& value, const char* a, const char* b) {
    // A pointer into `value` avoids copying the inner object. {"Physical": {"x": 10, "y": 20}} has
    // one member, so front() is the inner object and the result is 10, 20 and physical. A plain
    // {"x": 10, "y": 20} is read where it stands and counts as logical.
    const Json* inner = &value;
    bool physical = false;
    if (value.is_object() && value.size() == 1 && (value.contains("Logical") || value.contains("Physical"))) {
      physical = value.contains("Physical");
      inner = &value.front();
    }
    if (inner->is_object() && inner->contains(a) && inner->contains(b) && (*inner)[a].is_number() &&
        (*inner)[b].is_number()) {
      return platform::UnitSize{(*inner)[a].get<double>(), (*inner)[b].get<double>(), physical};
    }
    return failure(args_.error("value", std::string("expected a logical or physical value with ") + a + " and " + b));
  }

  Result<void> position(platform::UnitPosition& field) {
    auto value = object(false);
    if (!value) return std::unexpected(value.error());
    auto found = pair(**value, "x", "y");
    if (!found) return std::unexpected(found.error());
    // The helper returns its two numbers as width and height whatever the keys were, so x arrives
    // as width and y as height.
    field = {found->width, found->height, found->physical};
    return {};
  }

  Result<void> size(platform::UnitSize& field) {
    auto value = object(false);
    if (!value) return std::unexpected(value.error());
    return assign(field, pair(**value, "width", "height"));
  }

  Result<void> optional_size(std::optional<platform::UnitSize>& field) {
    auto value = object(true);
    if (!value) return std::unexpected(value.error());
    // Null is a valid answer here, so the field is left alone and the read succeeds.
    if (!*value) return {};
    return assign(field, pair(**value, "width", "height"));
  }

  Result<void> optional_colour(std::optional<Color>& field) {
    auto value = object(true);
    if (!value) return std::unexpected(value.error());
    if (!*value) return {};
    auto colour = color_from_json(**value);
    if (!colour) return failure(args_.error("value", colour.error()));
    field = *colour;
    return {};
  }

  Result<void> image(const Json& value, platform::ImageView& field) {
    // The image is stored in the caller's pointer before a view of it is taken. The view only
    // borrows the pixels, so the caller must hold that pointer until the change has been applied.
    auto found = image_argument(inv_, "value", value);
    if (!found) return std::unexpected(found.error());
    *image_ = *found;
    field = (*image_)->view();
    return {};
  }

  // Held by reference, so a reader must not outlive its command. The whole invocation is needed,
  // not just its arguments, because images and the web view colour check depend on it.
  const Invocation& inv_;
  const Arguments args_;
  std::shared_ptr<const Image>* image_;
};

template <class Change>
Result<Change> decode(ChangeReader reader, const Change& kind) {
  // The copy keeps the caller's `kind` unchanged, so the same one can serve every call of a
  // command. Its alternative selects the read overload: CursorVisible with the value true becomes
  // CursorVisible{true}. An alternative that no overload accepts does not compile.
  Change change = kind;
  auto read = std::visit([&](auto& fields) { return reader.read(fields); }, change);
  if (!read) return std::unexpected(read.error());
  return change;
}

}  // namespace

// `image` is set only by the icon kinds and left alone by the others. It owns the pixels that the
// returned change borrows, so it has to stay alive while the change is in use.
Result<platform::WindowChange> decode_window_change(const Invocation& inv, const platform::WindowChange& kind,
                                                    std::shared_ptr<const Image>& image) {
  return decode(ChangeReader(inv, &image), kind);
}

Result<platform::WebViewChange> decode_webview_change(const Invocation& inv, const platform::WebViewChange& kind) {
  return decode(ChangeReader(inv, nullptr), kind);
}

// Decoding errors are reported against the "options" argument, while an error from open_window is
// passed on unchanged. Success answers null, so the page gets no handle from this call.
Result<Json> create_window_from_options(Shell& shell, const Arguments& args) {
  auto options = args.required_value("options");
  if (!options) return std::unexpected(options.error());
  auto entry = window_entry_from_json(**options);
  if (!entry) return failure(args.error("options", entry.error()));
  auto created = open_window(shell, *entry);
  if (!created) return std::unexpected(created.error());
  return Json(nullptr);
}

}  // namespace pellanova
