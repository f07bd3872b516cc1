#pragma once
// The application URL rule, in one place for window creation (the first page) and the call handler
// (which pages are the application's own).
#include <optional>

#include "config/configuration.hpp"
#include "platform/platform.hpp"
#include "support/url/url.hpp"

namespace pellanova {

// The frontend location when the configuration gives it as a URL; none: the shell's own origin takes
// its place.
std::optional<url::Url> frontend_url(const Configuration& configuration);

// The shell's own origin: the platform's address of the `shell` scheme (https or not).
url::Url shell_origin(platform::Platform& platform, bool https);

// The base address of the web application: the frontend URL, else the shell's own origin.
url::Url application_url(platform::Platform& platform, const Configuration& configuration, bool https);

}  // namespace pellanova
