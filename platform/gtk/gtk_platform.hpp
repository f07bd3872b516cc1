#pragma once
// The Linux platform: GTK 3 windows and WebKitGTK 4.1 web views behind the platform seam.
#include <cstddef>
#include <memory>

#include "platform/platform.hpp"

namespace pellanova::platform::gtk {

// Initialises GTK on the calling thread, which becomes the main thread. Call once per process.
// Returns null when GTK cannot start (no display).
std::unique_ptr<Platform> create_platform();

// Scheme requests of every web view that the engine handed over and that are not finished yet (answered
// or failed). For the end-to-end shell's table report.
std::size_t open_scheme_requests();

}  // namespace pellanova::platform::gtk
