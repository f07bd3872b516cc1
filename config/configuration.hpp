#pragma once
// The configuration record: every setting of the program, fixed when it is built. The context
// constructor builds it once (make_configuration) and nobody changes it afterwards.
//
// Members are the configuration keys in snake case (`dragDropEnabled` -> drag_drop_enabled). Optional
// values distinguish absent from present-but-empty.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/appearance.hpp"
#include "support/json.hpp"
#include "support/url/url.hpp"

namespace pellanova {

enum class TitleBarStyle { Visible, Transparent, Overlay };

enum class ScrollBarStyle { Default, FluentOverlay };

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// The first page of a web view: an external URL (http, https), a URL of another scheme, or a path
// resolved against the application URL.
struct PageUrl {
  enum class Kind { External, Application, Custom };
  Kind kind = Kind::Application;
  std::string path = "index.html";  // the application path; empty for the URL forms
  std::optional<url::Url> url;      // present for External and Custom

  static PageUrl application(std::string path);
  // External for http and https, Custom for every other scheme.
  static PageUrl absolute(url::Url url);
  // The page address as text: the URL's serialization, or the application path.
  std::string text() const;
  bool operator==(const PageUrl&) const = default;
};

// Margin left free inside the monitor's work area.
struct PreventOverflowMargin {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PreventOverflowMargin&) const = default;
};
// Either a flag or a margin.
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

struct LogicalPoint {
  double x = 0, y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

// The background material effects, in their declared order.
enum class WindowEffect {
  AppearanceBased, Light, Dark, MediumLight, UltraDark, Titlebar, Selection, Menu, Popover, Sidebar, HeaderView,
  Sheet, WindowBackground, HudWindow, FullScreenUi, Tooltip, ContentBackground, UnderWindowBackground,
  UnderPageBackground, Mica, MicaDark, MicaLight, Tabbed, TabbedDark, TabbedLight, Blur, Acrylic,
};
inline constexpr std::size_t window_effect_count = 27;
// The JSON name of an effect ("appearanceBased" ... "acrylic").
std::string_view window_effect_name(WindowEffect effect);

enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

struct WindowEffects {
  std::vector<WindowEffect> effects;
  std::optional<WindowEffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

// The settings of one window and of the web view that fills it, in declaration order. The member
// initialisers are the defaults that apply when the JSON form omits a key.
struct WindowEntry {
  std::string label = "main";
  bool create = true;
  PageUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Shell App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPoint> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<url::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowEntry&) const = default;
};

// Where the production web application lives: a URL, or a folder / a list of files embedded in the
// program and served from the shell's own origin.
struct FrontendLocation {
  std::variant<url::Url, std::filesystem::path, std::vector<std::filesystem::path>> value;

  const url::Url* as_url() const { return std::get_if<url::Url>(&value); }
};

struct BuildSettings {
  std::optional<url::Url> development_url;
  std::optional<FrontendLocation> frontend;
  // Build-tool settings, carried and not read at run time.
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::vector<std::filesystem::path> additional_watch_folders;
  bool remove_unused_commands = false;
};

// A content security policy: one policy text, or directive name -> sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetProtocolScope {
  struct AllowDeny {
    std::vector<std::filesystem::path> allow;
    std::vector<std::filesystem::path> deny;
    bool require_literal_leading_dot = false;
  };
  std::variant<std::vector<std::filesystem::path>, AllowDeny> value;
};

struct AssetProtocolSettings {
  bool enable = false;
  AssetProtocolScope scope;
};

// Brownfield: pages talk to the shell directly. Isolation: through a frame served from `dir`.
struct Pattern {
  enum class Kind { Brownfield, Isolation };
  Kind kind = Kind::Brownfield;
  std::filesystem::path dir;  // isolation only
};

// A header value of the shell's own responses: a text, a list of texts or a map.
using HeaderValue = std::variant<std::string, std::vector<std::string>, std::map<std::string, std::string>>;

struct SecuritySettings {
  std::optional<ContentSecurityPolicy> content_security_policy;
  std::optional<ContentSecurityPolicy> development_content_security_policy;
  bool freeze_object_prototype = false;
  std::variant<bool, std::vector<std::string>> asset_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  Pattern pattern;
  std::vector<std::variant<std::string, Json>> capabilities;  // names or inline capabilities
  std::optional<std::map<std::string, HeaderValue>> response_headers;
};

// How the Windows installer provides the web view runtime. Only FixedRuntime matters at run time.
struct RuntimeInstallMode {
  enum class Kind { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };
  Kind kind = Kind::DownloadBootstrapper;
  bool silent = true;                 // bootstrapper and installer forms
  std::filesystem::path fixed_runtime_path;  // FixedRuntime only
};

struct PackagingSettings {
  bool active = false;
  std::vector<std::string> targets;  // empty: every target of the platform
  std::vector<std::string> icon;
  RuntimeInstallMode runtime_install_mode;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  struct MacOs {
    std::string minimum_system_version = "10.13";
    bool hardened_runtime = true;
    struct Dmg {
      std::uint32_t window_width = 660, window_height = 400;
      LogicalPoint app_position{180, 170};
      LogicalPoint application_folder_position{480, 170};
    } dmg;
  } macos;
  struct Ios {
    std::string minimum_system_version = "14.0";
  } ios;
  struct Rpm {
    std::string release = "1";
    std::uint32_t epoch = 0;
  } rpm;
};

// Notification-area icon settings (this program has none).
struct TrayIconSettings {
  std::string id;
  std::filesystem::path icon_path;
  bool icon_as_template = false;
  std::optional<std::string> tooltip;
};

struct Configuration {
  std::optional<std::string> schema;
  std::optional<std::string> product;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowEntry> windows;
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;
  bool with_global_api = false;
  bool macos_private_api = false;
  bool gtk_application_id = false;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, Json> plugins;
};

// The URL texts fixed at build time.
std::string_view production_frontend_url_text();
std::string_view development_url_text();

// This program's configuration. A URL that does not parse is a fatal error of the calling thread
// (support::panic). The URL texts are parameters so a test can build the record from others.
Configuration make_configuration(std::string_view frontend_url = production_frontend_url_text(),
                                 std::string_view development_url = development_url_text());

}  // namespace pellanova
