#pragma once
// The application context: everything the program knows about itself before any window exists,
// built once at start-up from constants and read-only afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl/permissions.hpp"
#include "config/configuration.hpp"
#include "context/asset_table.hpp"
#include "support/semver.hpp"

namespace pellanova {

struct PackageInformation {
  std::string name;
  support::SemVer version;
  std::string authors;
  std::string description;
  std::string build_name;  // the build package that produced the executable
};

// A decoded image: 8-bit RGBA, rows from the top, not premultiplied. The pixels are borrowed
// (constant data of the program, or storage that outlives the image).
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  Configuration configuration;
  PackageInformation package_info;
  AssetTable assets;
  std::optional<IconImage> default_window_icon;
  acl::PermissionData permissions;                                 // catalogues and access table
  std::optional<std::vector<std::uint8_t>> app_icon;              // an encoded image; absent here
  std::optional<std::vector<std::string>> global_api_scripts;     // absent here
};

// The generated context constructor: builds the fields in order (configuration, assets, package
// information, permission data, default window icon). A failure is fatal for the calling thread
// (support::panic); start-up runs it on its own thread and reports that thread's failure.
ApplicationContext make_application_context();

// The same with other URL texts, so a test can make the constructor fail.
ApplicationContext make_application_context(std::string_view frontend_url, std::string_view development_url);

// The default window icon: the decoded pixels of resources/icons/32x32.png, generated at build time.
IconImage default_window_icon();

}  // namespace pellanova
