#pragma once
// The WebView2 side of the Windows platform: the runtime check and the environments, shared by the
// platform's web views. Include after win32_internal.hpp.
#include <map>
#include <string>
#include <string_view>

#include "platform/win32/webview2_com.hpp"
#include "platform/win32/win32_platform.hpp"

namespace pellanova::platform::win32 {

// What the web view layer script of a document with an opaque origin posts before any page script.
inline constexpr std::string_view kOpaqueOriginMessage = "__SHELL_OPAQUE_ORIGIN__";

class WebView2Host {
 public:
  WebView2Host(Win32Loop& loop, WebView2Engine engine);
  ~WebView2Host();
  bool runtime_available();
  Result<ComPtr<ICoreWebView2Environment>> environment(const WebViewOptions& options);
  Result<std::unique_ptr<WebView>> create(Win32Window& window, const WebViewOptions& options, WebViewEvents& events);

 private:
  Win32Loop& loop_;
  WebView2Engine engine_;
  bool runtime_checked_ = false;
  bool runtime_available_ = false;
  bool com_ready_ = false;
  std::map<std::wstring, ComPtr<ICoreWebView2Environment>> environments_;
};

}  // namespace pellanova::platform::win32
