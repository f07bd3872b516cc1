// The application context's facts as the app and path commands answer them.
#include "context/application_context.hpp"
#include "plugins/app_plugin.hpp"
#include "plugins/image_plugin.hpp"
#include "runtime/shell.hpp"

namespace pellanova {

// The reference points into the shell's context, so it must not be kept longer than the shell.
const std::string& application_name(const Shell& shell) { return shell.context().package_info.name; }

std::string application_version(const Shell& shell) { return shell.context().package_info.version.to_string(); }

const std::string& application_identifier(const Shell& shell) { return shell.context().configuration.identifier; }

std::shared_ptr<const Image> default_window_icon(const Shell& shell) {
  const auto& icon = shell.context().default_window_icon;
  if (!icon) return nullptr;
  // The pixels are copied into a vector of the image's own, so a page can hold the image as a
  // resource independently of the context's icon.
  return std::make_shared<const Image>(std::vector<std::uint8_t>(icon->rgba.begin(), icon->rgba.end()), icon->width,
                                       icon->height);
}

}  // namespace pellanova
