#pragma once
// The Linux platform: GTK 3 windows and WebKitGTK 4.1 web views behind the platform seam.
#include <memory>

#include "platform/platform.hpp"

namespace pellanova::platform::gtk {

// Initialises GTK on the calling thread, which becomes the main thread. Call once per process.
// Returns null when GTK cannot start (no display).
std::unique_ptr<Platform> create_platform();

}  // namespace pellanova::platform::gtk
