#include "context/application_context.hpp"

#include "support/thread.hpp"

namespace pellanova {

namespace generated {
// context/CMakeLists.txt generates these from resources/icons/32x32.png.
extern const std::uint32_t default_window_icon_rgba_width;
extern const std::uint32_t default_window_icon_rgba_height;
extern const std::uint8_t default_window_icon_rgba[4096];
}  // namespace generated

IconImage default_window_icon() {
  return IconImage{std::span<const std::uint8_t>(generated::default_window_icon_rgba),
                   generated::default_window_icon_rgba_width, generated::default_window_icon_rgba_height};
}

ApplicationContext make_application_context() {
  return make_application_context(production_frontend_url_text(), development_url_text());
}

ApplicationContext make_application_context(std::string_view frontend_url, std::string_view development_url) {
  // 1. The configuration record, with its two URLs.
  Configuration configuration = make_configuration(frontend_url, development_url);

  // 2. The asset table: nothing is embedded.
  AssetTable assets;

  // 3. The package information.
  auto version = support::SemVer::parse(configuration.version.value_or(""));
  if (!version) support::panic("the package version does not parse: " + version.error());
  PackageInformation package_info{configuration.product.value_or("Pellanova"), std::move(*version), "you",
                                  "A Shell App", "app"};

  // 4. The permission data: the catalogues and the access table of the program's one grant. The
  // grant's label patterns are compiled here; a failure is fatal like every other check.
  acl::PermissionData permissions{acl::build_catalogues(acl::catalogue_sources()), {}};
  auto access = acl::expand(permissions.catalogues, acl::program_grant());
  if (!access) support::panic("the permission data does not expand: " + access.error());
  permissions.access = std::move(*access);

  // 5. The default window icon over the constant pixels.
  auto icon = default_window_icon();

  // 6. The record; the application icon and the global API scripts are absent.
  return ApplicationContext{std::move(configuration), std::move(package_info), std::move(assets), icon,
                            std::move(permissions), std::nullopt, std::nullopt};
}

}  // namespace pellanova
