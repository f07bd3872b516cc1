// Where the web process extension is: built beside a program that runs from its build folder, else
// installed in ../lib/pellanova/web-extensions beside the executable (/usr/bin/pellanova:
// /usr/lib/pellanova/web-extensions).
#include <string_view>

#include "platform/gtk/gtk_internal.hpp"

namespace pellanova::platform::gtk {

std::optional<std::filesystem::path> web_extension_folder(const std::filesystem::path& executable) {
  std::error_code error;
  const auto holds_extension = [&](const std::filesystem::path& folder) {
    return std::filesystem::is_regular_file(folder / kWebExtensionFile, error);
  };
  const std::string_view build_folder = PELLANOVA_BUILD_FOLDER;
  const std::string program = executable.string();
  if (program.starts_with(build_folder) && program.size() > build_folder.size() &&
      program[build_folder.size()] == '/') {
    std::filesystem::path built = PELLANOVA_WEB_EXTENSION_BUILD_FOLDER;
    if (holds_extension(built)) return built;
  }
  const std::filesystem::path installed =
      executable.parent_path().parent_path() / "lib" / "pellanova" / "web-extensions";
  if (holds_extension(installed)) return installed;
  return std::nullopt;
}

}  // namespace pellanova::platform::gtk
