#pragma once
// The configuration's colours and themes as the platform takes them (the two layers have a type each).
#include "config/configuration.hpp"
#include "platform/types.hpp"

namespace pellanova {

inline platform::Rgba to_rgba(const Color& color) { return {color.red, color.green, color.blue, color.alpha}; }

inline platform::Theme to_platform_theme(Theme theme) {
  return theme == Theme::Dark ? platform::Theme::Dark : platform::Theme::Light;
}

}  // namespace pellanova
