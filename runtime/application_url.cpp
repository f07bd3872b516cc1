/*
 * Picks the web application's base address: a frontend configured as a URL wins, otherwise the
 * platform's shell scheme supplies it.
 */
#include "runtime/application_url.hpp"

#include <cassert>

namespace pellanova {

std::optional<url::Url> frontend_url(const Configuration& configuration) {
  const auto& frontend = configuration.build.frontend;
  if (!frontend) return std::nullopt;
  // A frontend given in another form than a URL yields nullopt, the same as no frontend, so
  // application_url falls back.
  if (const url::Url* location = frontend->as_url()) return *location;
  return std::nullopt;
}

url::Url shell_origin(platform::Platform& platform, bool https) {
  auto own = url::Url::parse(platform.scheme_base("shell", https));
  assert(own && "the backend's shell scheme base is a URL");
  return std::move(own).value();
}

url::Url application_url(platform::Platform& platform, const Configuration& configuration, bool https) {
  if (auto frontend = frontend_url(configuration)) return std::move(*frontend);
  return shell_origin(platform, https);
}

}  // namespace pellanova
