// Window changes that creation uses (fullscreen, centring, content protection, client size, style bits).
// `apply` keeps the seam's answer until these are wired to the seam's change variants.
#include <cmath>

#include "platform/win32/win32_internal.hpp"

namespace pellanova::platform::win32 {

namespace {

constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE

}  // namespace

Result<void> Win32Window::set_style_bit(LONG_PTR bit, bool on, bool extended) {
  const int which = extended ? GWL_EXSTYLE : GWL_STYLE;
  LONG_PTR style = GetWindowLongPtrW(window_, which);
  style = on ? (style | bit) : (style & ~bit);
  SetWindowLongPtrW(window_, which, style);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return {};
}

Result<void> Win32Window::set_client_size(LONG width, LONG height) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), GetMenu(window_) != nullptr,
                     static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
  if (!SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return failure("cannot resize the window");
  }
  return {};
}

void Win32Window::set_fullscreen(bool on) {
  if (on == fullscreen_) return;
  if (on) {
    before_fullscreen_.length = sizeof(before_fullscreen_);
    GetWindowPlacement(window_, &before_fullscreen_);
    style_before_fullscreen_ = GetWindowLongPtrW(window_, GWL_STYLE);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
    SetWindowLongPtrW(window_, GWL_STYLE, (style_before_fullscreen_ & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
    SetWindowPos(window_, HWND_TOP, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                 info.rcMonitor.bottom - info.rcMonitor.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    SetWindowLongPtrW(window_, GWL_STYLE, style_before_fullscreen_);
    SetWindowPlacement(window_, &before_fullscreen_);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  fullscreen_ = on;
}

void Win32Window::center() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
  RECT rect{};
  GetWindowRect(window_, &rect);
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  const LONG x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - width) / 2;
  const LONG y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - height) / 2;
  SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::set_content_protected(bool on) {
  SetWindowDisplayAffinity(window_, on ? kExcludeFromCapture : WDA_NONE);
}

}  // namespace pellanova::platform::win32
