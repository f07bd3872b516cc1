/*
 * Builds the program's configuration record from constants, build-time macros and two URL texts.
 * Both addresses pass through one parser that panics on failure, so a returned record holds parsed
 * URLs. The page address helpers keep a path or a URL, and the kind tells which one applies.
 */
#include "config/configuration.hpp"

#include "support/thread.hpp"

namespace pellanova {

namespace {

// Indexed by the enum's numeric value, so the order must match WindowEffect exactly. A name left
// out would still compile and leave an empty last entry.
constexpr std::string_view effect_names[window_effect_count] = {
    "appearanceBased", "light",       "dark",       "mediumLight",       "ultraDark",
    "titlebar",        "selection",   "menu",       "popover",           "sidebar",
    "headerView",      "sheet",       "windowBackground", "hudWindow",   "fullScreenUI",
    "tooltip",         "contentBackground", "underWindowBackground", "underPageBackground", "mica",
    "micaDark",        "micaLight",   "tabbed",     "tabbedDark",        "tabbedLight",
    "blur",            "acrylic",
};

url::Url parse_or_panic(std::string_view text, const char* what) {
  auto parsed = url::Url::parse(text);
  if (!parsed) support::panic(std::string("the ") + what + " \"" + std::string(text) + "\" is not a valid URL");
  // Reached only with a parsed value, which relies on panic not returning.
  return std::move(*parsed);
}

}  // namespace

std::string_view window_effect_name(WindowEffect effect) { return effect_names[static_cast<std::size_t>(effect)]; }

PageUrl PageUrl::application(std::string path) {
  PageUrl page;
  page.path = std::move(path);
  return page;
}

PageUrl PageUrl::absolute(url::Url address) {
  PageUrl page;
  const auto scheme = address.scheme();
  // The scheme is examined before the address is moved from below; keep that order.
  page.kind = scheme == "http" || scheme == "https" ? Kind::External : Kind::Custom;
  // A new PageUrl starts with "index.html", which has to go because the URL forms carry an empty
  // path.
  page.path.clear();
  page.url = std::move(address);
  return page;
}

// The presence of url decides, not kind.
std::string PageUrl::text() const { return url ? std::string(url->href()) : path; }

std::string_view production_frontend_url_text() { return PELLANOVA_FRONTEND_URL; }
std::string_view development_url_text() { return PELLANOVA_DEVELOPMENT_URL; }

// The development URL is parsed first, so it is the one reported when both texts are invalid.
Configuration make_configuration(std::string_view frontend_url, std::string_view development_url) {
  // 1. The window entry `main`: every field at its default but the title.
  WindowEntry main;
  main.label = "main";
  main.url = PageUrl::application("index.html");
  main.title = "Pellanova";

  Configuration configuration;
  configuration.windows.push_back(std::move(main));

  // 2. The two addresses of the web application.
  configuration.build.development_url = parse_or_panic(development_url, "development URL");
  // Stored as the URL alternative, so as_url() gives a non-null pointer here.
  configuration.build.frontend = FrontendLocation{parse_or_panic(frontend_url, "frontend URL")};

  // 3. Packaging: the icon list and the platform defaults.
  configuration.packaging.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                  "icons/icon.ico"};
  configuration.packaging.targets = {"all"};

  // 4. Identity, security (brownfield, nothing frozen, no policy) and the empty plugin map.
  configuration.product = "Pellanova";
  configuration.version = PELLANOVA_VERSION;  // the project version of the build
  configuration.identifier = "com.dovask.pellanova";
  return configuration;
}

}  // namespace pellanova
