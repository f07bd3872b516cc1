#pragma once
// Reading the `value` argument of the commands that change windows and web views.
#include <memory>
#include <optional>

#include "platform/platform.hpp"
#include "runtime/plugin.hpp"

namespace pellanova {

class Image;
class Shell;

// Reads the `value` argument of a change command into the fields of the change: `kind` holds the kind
// of change the command makes (its fields as yet unset). `image` keeps an icon alive while the change
// borrows it.
Result<platform::WindowChange> decode_window_change(const Invocation& inv, const platform::WindowChange& kind,
                                                    std::shared_ptr<const Image>& image);
Result<platform::WebViewChange> decode_webview_change(const Invocation& inv, const platform::WebViewChange& kind);

// A theme value, named as in a window entry (theme_from_name); null is none (follow the system).
Result<std::optional<Theme>> decode_theme(const Arguments& args, std::string_view key);

// Creates a window (and its web view) from the JSON form of a window entry in the `options` argument;
// answers null. A form that is no window entry is an argument error of `options`.
Result<Json> create_window_from_options(Shell& shell, const Arguments& args);

}  // namespace pellanova
