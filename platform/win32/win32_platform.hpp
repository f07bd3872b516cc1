#pragma once
// The Windows platform: Win32 windows and WebView2 web views behind the platform seam.
#include <functional>
#include <memory>

#include "platform/platform.hpp"

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace pellanova::platform::win32 {

// Where the web views' engine comes from. The program asks Microsoft's loader (WebView2Loader.dll beside
// the executable, loaded at run time); tests hand in an engine of their own.
struct WebView2Engine {
  // Whether a runtime is installed (asked once, at start).
  std::function<bool()> runtime_available;
  // CreateCoreWebView2EnvironmentWithOptions(browser folder, user data folder, options, completion).
  std::function<long(const wchar_t*, const wchar_t*, ICoreWebView2EnvironmentOptions*,
                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
      create_environment;
};

// Microsoft's loader beside the executable; a missing loader counts as a missing runtime.
WebView2Engine loader_engine();

// Declares the process DPI aware, creates the loop's hidden message window and registers raw input, on
// the calling thread, which becomes the main thread. Call once per process. Returns an error text when
// the loop cannot be created.
Result<std::unique_ptr<Platform>> create_platform(WebView2Engine engine = loader_engine());

}  // namespace pellanova::platform::win32
