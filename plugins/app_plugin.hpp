#pragma once
// The `app` plugin: facts about the program (name, version, identifier, installer kind).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/plugin.hpp"

namespace pellanova {

class Image;
class Shell;

// The version of the shell runtime.
inline constexpr std::string_view kShellVersion = "2.11.2";

// The installer kind named by a bundle marker: `__SHELL_BUNDLE_TYPE_VAR_` and three letters (27 bytes).
// DEB, RPM, APP, MSI, NSS give "deb", "rpm", "appimage", "msi", "nsis"; anything else none.
std::optional<std::string> bundle_type_from_marker(std::string_view marker);
// The marker as this executable carries it (a packaging step may have rewritten it in the file).
std::string bundle_marker();

// Facts of the application context: the package name and version, the configuration's identifier
// ("com.dovask.pellanova"), and the default window icon as an image (none when the context has none).
const std::string& application_name(const Shell& shell);
std::string application_version(const Shell& shell);
const std::string& application_identifier(const Shell& shell);
std::shared_ptr<const Image> default_window_icon(const Shell& shell);

Plugin make_app_plugin();

}  // namespace pellanova
