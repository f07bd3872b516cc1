// Where the web process extension is: built beside a program that runs from its build folder, else
// installed in ../lib/pellanova/web-extensions beside the executable (/usr/bin/pellanova:
// /usr/lib/pellanova/web-extensions). The build folder is found from the executable (the nearest folder
// above it that holds CMakeCache.txt), not compiled in, so that no build path is in the program and a
// package built in any folder has the same bytes.
#include "platform/gtk/gtk_internal.hpp"

namespace pellanova::platform::gtk {

std::optional<std::filesystem::path> web_extension_folder(const std::filesystem::path& executable) {
  std::error_code error;
  const auto holds_extension = [&](const std::filesystem::path& folder) {
    return std::filesystem::is_regular_file(folder / kWebExtensionFile, error);
  };
  for (auto folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", error)) {
      const std::filesystem::path built = folder / PELLANOVA_WEB_EXTENSION_SUBFOLDER;
      if (holds_extension(built)) return built;
      break;
    }
    if (folder == folder.parent_path()) break;
  }
  const std::filesystem::path installed =
      executable.parent_path().parent_path() / "lib" / "pellanova" / "web-extensions";
  if (holds_extension(installed)) return installed;
  return std::nullopt;
}

}  // namespace pellanova::platform::gtk
