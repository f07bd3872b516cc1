/*
 * Registers the commands of the `app` plugin and reads the installer kind out of the executable.
 * The facts are small readers of the shell, each wrapped as a command that answers JSON. The
 * installer kind comes from a marker read at run time and looked up by its last three letters.
 * Commands the platform does not offer are registered too and answer with an error text. Setting
 * the theme acts on the windows that exist at that moment, and the default icon is handed out as a
 * resource of the calling web view.
 */
#include "plugins/app_plugin.hpp"

#include <utility>

#include "plugins/change_values.hpp"
#include "plugins/image_plugin.hpp"
#include "runtime/shell.hpp"

namespace pellanova {
namespace {

// The bundle marker. The packaging step finds these bytes in the executable and overwrites the last
// three letters with the installer kind; `volatile` keeps every read of it at run time. Unpackaged
// builds carry the letters the build gives them (PELLANOVA_UNPACKAGED_BUNDLE_KIND, CMakeLists.txt).
__attribute__((used)) volatile const char kBundleMarker[] = "__SHELL_BUNDLE_TYPE_VAR_" PELLANOVA_UNPACKAGED_BUNDLE_KIND;

constexpr std::string_view kMarkerHead = "__SHELL_BUNDLE_TYPE_VAR_";

}  // namespace

std::string bundle_marker() {
  std::string marker;
  // A volatile array cannot be handed to a string constructor, so the characters are read one at a
  // time, up to the terminator.
  for (std::size_t i = 0; i < sizeof(kBundleMarker) && kBundleMarker[i] != '\0'; ++i) marker += kBundleMarker[i];
  return marker;
}

std::optional<std::string> bundle_type_from_marker(std::string_view marker) {
  // The head is 24 characters long, so only a marker of 27 passes and exactly three letters remain
  // for the lookup.
  if (marker.size() != kMarkerHead.size() + 3) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
      {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"}, {"NSS", "nsis"},
  };
  const std::string_view letters = marker.substr(kMarkerHead.size());
  for (const auto& [code, kind] : kinds) {
    if (letters == code) return std::string(kind);
  }
  return std::nullopt;
}

Plugin make_app_plugin() {
  Plugin plugin{.name = "app"};
  const auto fact = [&plugin](const char* name, std::function<Json(const Shell&)> read) {
    // The reader is moved into the command because the command runs after this function has
    // returned.
    plugin.add({name, [read = std::move(read)](Invocation& inv) -> Result<Reply> { return read(inv.shell); }});
  };
  fact("version", [](const Shell& shell) { return Json(application_version(shell)); });
  fact("name", [](const Shell& shell) { return Json(application_name(shell)); });
  fact("shell_version", [](const Shell&) { return Json(kShellVersion); });
  fact("identifier", [](const Shell& shell) { return Json(application_identifier(shell)); });
  fact("bundle_type", [](const Shell&) {
    auto kind = bundle_type_from_marker(bundle_marker());
    return kind ? Json(*kind) : Json(nullptr);
  });
  fact("supports_multiple_windows", [](const Shell&) { return Json(true); });

  // Refused by this program's permission set.
  const auto unsupported = [&plugin](const char* name, const char* key, const char* what) {
    plugin.add({name, [key, what](Invocation& inv) -> Result<Reply> {
      // An argument is checked before the refusal, so "remove_data_store" without a "uuid" reports
      // the argument and not the platform.
      if (key != nullptr) {
        auto value = inv.args().required<Json>(key);
        if (!value) return std::unexpected(value.error());
      }
      return failure(std::string(what) + " is not supported on this platform");
    }});
  };
  unsupported("app_hide", nullptr, "hiding the application");
  unsupported("app_show", nullptr, "showing the application");
  unsupported("fetch_data_store_identifiers", nullptr, "listing data stores");
  unsupported("remove_data_store", "uuid", "removing a data store");
  unsupported("set_dock_visibility", "visible", "the dock");
  plugin.add({"set_app_theme", [](Invocation& inv) -> Result<Reply> {
    auto theme = decode_theme(inv.args(), "theme");
    if (!theme) return std::unexpected(theme.error());
    // Without a theme from the page, the system's theme is read once here and applied like a
    // chosen one.
    const Theme applied = theme->value_or(inv.shell.platform().system_theme());
    for (const auto& window : inv.shell.windows()) {
      if (!window->native) continue;
      // The first refusal ends the loop, and windows already visited keep the new theme.
      if (auto done = window->native->set_theme(applied); !done) return std::unexpected(done.error());
    }
    return Json(nullptr);
  }});
  plugin.add({"default_window_icon", [](Invocation& inv) -> Result<Reply> {
    auto icon = default_window_icon(inv.shell);
    if (!icon) return Json(nullptr);
    if (!inv.webview) return failure("webview not found");
    // The page gets a resource id instead of pixels. The id belongs to the calling web view's
    // table, which is why a web view is required above.
    auto rid = inv.webview->resources.add(std::const_pointer_cast<Image>(icon));
    if (!rid) return std::unexpected(std::move(rid.error()));
    return Json(*rid);
  }});
  return plugin;
}

}  // namespace pellanova
