#pragma once
// Creating a window and its web view from a window entry: the portable rules (labels, application URL,
// first page, data folder, browser arguments, theme, icon) and the sinks that turn what the backend
// reports into the shell's behaviour (calls to the bridge, built-in events, the close rule).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/configuration.hpp"
#include "platform/platform.hpp"
#include "runtime/shell.hpp"
#include "support/result.hpp"
#include "support/url/url.hpp"

namespace pellanova {

inline constexpr std::string_view kInvalidWindowLabelText =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
inline constexpr std::string_view kMissingRuntimeText = "Could not find the webview runtime, make sure it is installed";
inline constexpr std::string_view kOpaqueOrClearBackgroundText =
    "the web view takes only an opaque or a fully transparent background colour (alpha 255 or 0)";
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// The base address of the web application: the frontend URL, else the shell's own origin
// (the platform's address of the `shell` scheme, https when the entry asks for it).
url::Url application_url(platform::Platform& platform, const Configuration& configuration, const WindowEntry& entry);

// The first page of the entry's web view, from the application URL.
Result<url::Url> first_page(const url::Url& application_url, const WindowEntry& entry);

// The web view's data folder: LocalData joined with the identifier, or with a relative dataDirectory,
// or an absolute dataDirectory. None when LocalData is unknown and no dataDirectory is given.
std::optional<std::filesystem::path> data_folder(platform::Platform& platform, const Configuration& configuration,
                                                 const WindowEntry& entry);

// The engine's command-line arguments for the entry.
std::string browser_arguments(const WindowEntry& entry);

// The entry's fixed theme, or the system's.
Theme window_theme(platform::Platform& platform, const WindowEntry& entry);

// Whether the platform's web views show `colour` as a background: some take only an opaque or a fully
// transparent one (kOpaqueOrClearBackgroundText).
Result<void> check_webview_background(platform::Platform& platform, const Color& colour);

// The native window attributes of an entry (the icon is added by create_window).
platform::WindowAttributes window_attributes(const WindowEntry& entry, Theme theme);

// Creates the window and its web view (same label) and adds them to the shell. Errors: the label
// texts, "runtime error: " with kMissingRuntimeText (after the missing-runtime dialog),
// "failed to create window", "failed to create webview: " with the engine's error.
Result<std::shared_ptr<WindowRecord>> create_window(Shell& shell, const WindowEntry& entry);

}  // namespace pellanova
