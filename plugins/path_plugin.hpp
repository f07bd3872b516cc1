#pragma once
// The `path` plugin: paths as text under the platform's rules, and the user's standard folders.
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/plugin.hpp"
#include "plugins/path_rules.hpp"

namespace pellanova {

namespace platform { class Platform; }

// The folder of a base directory number (1 to 23) on this platform, or "unknown path".
// `identifier` names the application's own folders.
Result<std::string> base_directory(platform::Platform& platform, int directory, const std::string& identifier);

Plugin make_path_plugin();

}  // namespace pellanova
