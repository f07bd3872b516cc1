#pragma once
// The Windows platform: Win32 windows behind the platform seam (WebView2 web views come in their own file).
#include <memory>

#include "platform/platform.hpp"

namespace pellanova::platform::win32 {

// Declares the process DPI aware, creates the loop's hidden message window and registers raw input, on
// the calling thread, which becomes the main thread. Call once per process. Returns an error text when
// the loop cannot be created.
Result<std::unique_ptr<Platform>> create_platform();

}  // namespace pellanova::platform::win32
