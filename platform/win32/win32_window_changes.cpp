// Window changes: `apply` for every change Win32 makes, and the helpers creation shares with it
// (fullscreen, centring, content protection, client size, style bits).
#include "platform/win32/win32_internal.hpp"

#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "support/numeric.hpp"
#include "support/overloaded.hpp"

namespace pellanova::platform::win32 {

namespace {

// Carries out changes to a live window. apply refuses once the window is gone, reads the scale,
// and then picks one lambda by the type of the change; a type without its own lambda goes to the
// base class. Many changes only set state that the message handler uses later, such as size
// limits, cursor, background and the bottom flag, and then prod Windows so that the new state
// shows at once. The order often matters, because SetWindowPos sends messages back into the
// handler before it returns.
constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE

// A cursor icon as the system cursor nearest to it.
const wchar_t* system_cursor(window_change::Cursor cursor) {
  using enum window_change::Cursor;
  // Shapes without a close system counterpart, such as the zoom cursors, take the arrow. A
  // two-headed resize cursor serves both directions of its axis, so east and west share one. The
  // result is a resource identifier, which the caller still has to load.
  switch (cursor) {
    case Default: case Arrow: case ContextMenu: case Alias: case Copy: case ZoomIn: case ZoomOut: return IDC_ARROW;
    case Crosshair: case Cell: return IDC_CROSS;
    case Hand: case Pointer: case Grab: case Grabbing: return IDC_HAND;
    case Text: case VerticalText: return IDC_IBEAM;
    case Move: case AllScroll: return IDC_SIZEALL;
    case Wait: return IDC_WAIT;
    case Progress: return IDC_APPSTARTING;
    case Help: return IDC_HELP;
    case NotAllowed: case NoDrop: return IDC_NO;
    case EResize: case WResize: case EwResize: case ColResize: return IDC_SIZEWE;
    case NResize: case SResize: case NsResize: case RowResize: return IDC_SIZENS;
    case NeResize: case SwResize: case NeswResize: return IDC_SIZENESW;
    case NwResize: case SeResize: case NwseResize: return IDC_SIZENWSE;
  }
  return IDC_ARROW;
}

// A progress bar status as the taskbar's state.
TBPFLAG taskbar_state(window_change::ProgressStatus status) {
  using enum window_change::ProgressStatus;
  switch (status) {
    case None: return TBPF_NOPROGRESS;
    case Normal: return TBPF_NORMAL;
    case Indeterminate: return TBPF_INDETERMINATE;
    case Paused: return TBPF_PAUSED;
    case Error: return TBPF_ERROR;
  }
  return TBPF_NOPROGRESS;
}

// A resize direction as the frame part a resize drag starts from.
WPARAM frame_part(window_change::ResizeDirection direction) {
  using enum window_change::ResizeDirection;
  // These are hit-test codes, which WM_NCLBUTTONDOWN expects in its wparam.
  switch (direction) {
    case East: return HTRIGHT;
    case North: return HTTOP;
    case NorthEast: return HTTOPRIGHT;
    case NorthWest: return HTTOPLEFT;
    case South: return HTBOTTOM;
    case SouthEast: return HTBOTTOMRIGHT;
    case SouthWest: return HTBOTTOMLEFT;
    case West: return HTLEFT;
  }
  return HTBOTTOMRIGHT;
}

// The shell's taskbar button interface (progress and overlay icons), made once per thread.
ITaskbarList3* taskbar() {
  // The initializer runs once per thread, so a failure is remembered too and later calls on that
  // thread return null again. COM must therefore be initialized on the thread before the first
  // call.
  thread_local ITaskbarList3* list = [] {
    ITaskbarList3* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&made)))) {
      return static_cast<ITaskbarList3*>(nullptr);
    }
    // The interface must be initialized before its other methods are used; if that fails, the
    // reference is given back and null is kept.
    if (FAILED(made->HrInit())) {
      made->Release();
      return static_cast<ITaskbarList3*>(nullptr);
    }
    return made;
  }();
  return list;
}

}  // namespace

// Sets or clears the given bits and leaves the others as they are; bit may combine several styles,
// as the mouse pass-through change does.
Result<void> Win32Window::set_style_bit(LONG_PTR bit, bool on, bool extended) {
  const int which = extended ? GWL_EXSTYLE : GWL_STYLE;
  LONG_PTR style = GetWindowLongPtrW(window_, which);
  style = on ? (style | bit) : (style & ~bit);
  SetWindowLongPtrW(window_, which, style);
  // Windows caches the frame, so a new style shows fully only after SWP_FRAMECHANGED has made it
  // recalculate. The other flags keep size, place, z-order and activation.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return {};
}

Result<void> Win32Window::set_client_size(LONG width, LONG height) {
  // SetWindowPos takes the outer size, so the frame and a menu bar of one row are added to the
  // wanted client size using the window's present styles.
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
  // A repeated request must stop here: entering twice would save the fullscreen placement and
  // style over the ones to return to.
  if (on == fullscreen_) return;
  if (on) {
    // Placement and style are saved before anything changes. The placement also records whether
    // the window was maximized, so leaving fullscreen brings that back.
    before_fullscreen_.length = sizeof(before_fullscreen_);
    GetWindowPlacement(window_, &before_fullscreen_);
    style_before_fullscreen_ = GetWindowLongPtrW(window_, GWL_STYLE);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
    // Removing the caption and sizing frame lets the client area fill the window; rcMonitor is the
    // whole monitor, taskbar area included.
    SetWindowLongPtrW(window_, GWL_STYLE, (style_before_fullscreen_ & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
    SetWindowPos(window_, HWND_TOP, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                 info.rcMonitor.bottom - info.rcMonitor.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    // The old style returns first, so the saved outer rectangle is applied to a window that has
    // its frame again; the last call only makes Windows recalculate that frame.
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
  // Uses the work area, which leaves out the taskbar. With a work area of 1920 by 1040 at the
  // origin, an 800 by 600 window goes to x = 560, y = 220. A window 2000 wide gets x = -40 and
  // sticks out equally on both sides.
  const LONG x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - width) / 2;
  const LONG y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - height) / 2;
  SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::set_content_protected(bool on) {
  // The window stays visible on the monitor but is left out of screen captures; WDA_NONE lifts
  // this.
  SetWindowDisplayAffinity(window_, on ? kExcludeFromCapture : WDA_NONE);
}

void Win32Window::set_closable(bool on) {
  // Both steps are needed: the field makes the handler ignore WM_CLOSE from whatever source, and
  // the grayed menu item disables the caption's close button.
  closable_ = on;
  EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// The changes Win32 makes; the rest (see DESIGN.md) keep the seam's answer that this platform cannot.
Result<void> Win32Window::apply(const WindowChange& change) {
  // Checked before the lambdas use window_, because the object can outlive its native window.
  if (window_ == nullptr || destroyed_) return window_is_gone();
  namespace wc = window_change;
  const double scale = scale_factor();
  // A physical value is only rounded, a logical one is scaled first: 200 logical units at scale
  // 1.5 become 300 pixels, 200 physical ones stay 200.
  const auto physical = [&](double value, bool in_physical) {
    return support::saturate<LONG>(std::round(in_physical ? value : value * scale));
  };
  const auto physical_size = [&](const UnitSize& size) {
    return SIZE{physical(size.width, size.physical), physical(size.height, size.physical)};
  };
  // A missing size stays missing, which means no limit, and does not become a limit of zero.
  const auto logical_size = [&](const std::optional<LogicalSize>& size) -> std::optional<SIZE> {
    if (!size) return std::nullopt;
    return SIZE{physical(size->width, false), physical(size->height, false)};
  };
  const auto show = [&](int command) -> Result<void> {
    // ShowWindow returns whether the window was visible before, not whether the call worked, so
    // there is no failure to report.
    ShowWindow(window_, command);
    return {};
  };
  const auto z_order = [&](HWND after) -> Result<void> {
    SetWindowPos(window_, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return {};
  };
  // Moving or resizing with the mouse, as if the given frame part had been pressed.
  const auto drag = [&](WPARAM part) -> Result<void> {
    POINT cursor{};
    GetCursorPos(&cursor);
    // The pressed button may have given a window the mouse capture, which would keep the system's
    // move or size loop from following the mouse. The message is posted so that this loop starts
    // from the message queue and not inside apply.
    ReleaseCapture();
    PostMessageW(window_, WM_NCLBUTTONDOWN, part, MAKELPARAM(cursor.x, cursor.y));
    return {};
  };
  // A new size limit takes effect at once: the window is fitted into it.
  const auto limits_changed = [&]() -> Result<void> {
    // Asks for the size the window already has. SetWindowPos sends WM_WINDOWPOSCHANGING, whose
    // default handling asks for the limits through WM_GETMINMAXINFO and adjusts the size to them.
    RECT rect{};
    GetWindowRect(window_, &rect);
    SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return {};
  };
  // A lambda for the exact type is preferred to the generic one at the end, which hands the
  // remaining changes to Window::apply. std::visit needs the same return type from each lambda, so
  // those that would deduce another spell out Result<void>.
  return std::visit(
      support::Overloaded{
          [&](const wc::Center&) -> Result<void> { center(); return {}; },
          [&](const wc::Hide&) { return show(SW_HIDE); },
          [&](const wc::Show&) { return show(SW_SHOW); },
          [&](const wc::Minimize&) { return show(SW_MINIMIZE); },
          [&](const wc::Unminimize&) { return show(SW_RESTORE); },
          [&](const wc::Focus&) -> Result<void> {
            // A minimized window has to be restored first, since bringing it to the foreground
            // alone would leave it minimized.
            if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
            SetForegroundWindow(window_);
            SetFocus(window_);
            return {};
          },
          [&](const wc::RequestUserAttention& c) -> Result<void> {
            FLASHWINFO flash{};
            flash.cbSize = sizeof(flash);
            flash.hwnd = window_;
            // Critical flashes the caption and the taskbar button until the window comes to the front;
            // informational flashes only the button; none stops.
            flash.dwFlags = !c.kind ? FLASHW_STOP
                            : *c.kind == window_change::AttentionKind::Critical ? FLASHW_ALL | FLASHW_TIMERNOFG
                                                                                : FLASHW_TRAY | FLASHW_TIMERNOFG;
            FlashWindowEx(&flash);
            return {};
          },
          [&](const wc::AlwaysOnTop& c) { return z_order(c.on ? HWND_TOPMOST : HWND_NOTOPMOST); },
          [&](const wc::AlwaysOnBottom& c) {
            // The flag must change before the z-order: while it is set, WM_WINDOWPOSCHANGING sends
            // the window to the bottom, so the later move to HWND_TOP would have no effect.
            always_on_bottom_ = c.on;
            return z_order(c.on ? HWND_BOTTOM : HWND_TOP);
          },
          [&](const wc::BackgroundColor& c) -> Result<void> {
            // The window owns this brush: a replaced one is deleted here, the last one in the
            // destructor. Without a colour the field becomes null and the class background shows
            // again.
            if (background_ != nullptr) DeleteObject(background_);
            background_ = c.color ? CreateSolidBrush(RGB(c.color->red, c.color->green, c.color->blue)) : nullptr;
            // TRUE asks for the background to be erased, which brings WM_ERASEBKGND and with it
            // the new brush.
            InvalidateRect(window_, nullptr, TRUE);
            return {};
          },
          [&](const wc::Closable& c) -> Result<void> { set_closable(c.on); return {}; },
          [&](const wc::ContentProtected& c) -> Result<void> { set_content_protected(c.on); return {}; },
          [&](const wc::CursorGrab& c) -> Result<void> {
            if (!c.on) {
              ClipCursor(nullptr);
              return {};
            }
            RECT client{};
            GetClientRect(window_, &client);
            // ClipCursor expects screen coordinates; the rectangle is converted as two points, its
            // top-left and bottom-right corners.
            MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
            if (!ClipCursor(&client)) return failure("cannot confine the cursor to the window");
            return {};
          },
          [&](const wc::CursorIcon& c) -> Result<void> {
            // System cursors are shared, so the old one is not destroyed. SetCursor changes the
            // pointer now, and WM_SETCURSOR uses the field on later mouse movements; a hidden
            // cursor stays hidden and only the choice is remembered.
            cursor_ = LoadCursorW(nullptr, system_cursor(c.icon));
            if (!cursor_hidden_) SetCursor(cursor_);
            return {};
          },
          [&](const wc::CursorVisible& c) -> Result<void> {
            cursor_hidden_ = !c.on;
            SetCursor(cursor_hidden_ ? nullptr : cursor_);
            return {};
          },
          [&](const wc::CursorPosition& c) -> Result<void> {
            // The position counts from the top-left corner of the client area, not of the screen
            // or the frame.
            POINT point{physical(c.position.x, c.position.physical), physical(c.position.y, c.position.physical)};
            ClientToScreen(window_, &point);
            if (!SetCursorPos(point.x, point.y)) return failure("cannot move the cursor");
            return {};
          },
          [&](const wc::Decorations& c) -> Result<void> {
            LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
            // Caption and popup styles replace each other in a single write, which set_style_bit
            // cannot do as it either sets or clears. Other bits, such as the sizing frame, stay.
            style = c.on ? ((style & ~WS_POPUP) | WS_CAPTION | WS_SYSMENU) : ((style & ~(WS_CAPTION | WS_SYSMENU)) | WS_POPUP);
            SetWindowLongPtrW(window_, GWL_STYLE, style);
            SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            return {};
          },
          [&](const wc::Enabled& c) -> Result<void> { EnableWindow(window_, c.on); return {}; },
          [&](const wc::Focusable& c) { return set_style_bit(WS_EX_NOACTIVATE, !c.on, true); },
          [&](const wc::Fullscreen& c) -> Result<void> { set_fullscreen(c.on); return {}; },
          [&](const wc::Icon& c) -> Result<void> {
            // The new icon is made before the old one is touched, so a failure leaves the window's
            // icon as it was.
            HICON icon = make_icon(c.image);
            if (icon == nullptr) return failure("the icon has no pixels");
            SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
            SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            // WM_SETICON does not copy the icon, so the old handle may go only after the window
            // has the new one. One handle serves both sizes and is therefore destroyed once.
            if (icon_small_ != nullptr) DestroyIcon(icon_small_);
            icon_small_ = icon;
            return {};
          },
          [&](const wc::IgnoreCursorEvents& c) -> Result<void> {
            // A layered, transparent window lets the mouse through to what is below it.
            if (c.on) {
              set_style_bit(WS_EX_LAYERED | WS_EX_TRANSPARENT, true, true);
              // A layered window is not displayed until its attributes are set; alpha 255 keeps it
              // fully opaque.
              SetLayeredWindowAttributes(window_, 0, 255, LWA_ALPHA);
            } else {
              set_style_bit(WS_EX_LAYERED | WS_EX_TRANSPARENT, false, true);
            }
            return {};
          },
          [&](const wc::MinSize& c) {
            // Stored in pixels at the current scale; a change without a size removes the limit.
            min_client_ = c.size ? std::optional(physical_size(*c.size)) : std::nullopt;
            return limits_changed();
          },
          [&](const wc::MaxSize& c) {
            max_client_ = c.size ? std::optional(physical_size(*c.size)) : std::nullopt;
            return limits_changed();
          },
          [&](const wc::SizeConstraints& c) {
            // Both limits are replaced together, so one that is left out is cleared and not kept
            // from before.
            min_client_ = logical_size(c.min);
            max_client_ = logical_size(c.max);
            return limits_changed();
          },
          [&](const wc::Maximizable& c) { return set_style_bit(WS_MAXIMIZEBOX, c.on); },
          [&](const wc::Minimizable& c) { return set_style_bit(WS_MINIMIZEBOX, c.on); },
          [&](const wc::Resizable& c) { return set_style_bit(WS_THICKFRAME, c.on); },
          [&](const wc::OverlayIcon& c) -> Result<void> {
            ITaskbarList3* list = taskbar();
            if (list == nullptr) return failure("the taskbar is not available");
            // No image means a null icon, which removes the overlay; an image without pixels is an
            // error and leaves the present overlay alone.
            HICON icon = c.image ? make_icon(*c.image) : nullptr;
            if (c.image && icon == nullptr) return failure("the icon has no pixels");
            const HRESULT result = list->SetOverlayIcon(window_, icon, L"");
            if (icon != nullptr) DestroyIcon(icon);  // the taskbar keeps its own copy
            if (FAILED(result)) return failure("cannot set the overlay icon");
            return {};
          },
          [&](const wc::ProgressBar& c) -> Result<void> {
            ITaskbarList3* list = taskbar();
            if (list == nullptr) return failure("the taskbar is not available");
            // Status and progress are independent: a change may carry either, both or neither, and
            // a missing one is left as it is.
            if (c.status) list->SetProgressState(window_, taskbar_state(*c.status));
            if (c.progress) {
              // Progress is a percentage held to 0 to 100, so 150 shows as full and -5 as empty.
              list->SetProgressValue(window_, static_cast<ULONGLONG>(std::clamp<std::int64_t>(*c.progress, 0, 100)), 100);
            }
            return {};
          },
          [&](const wc::Position& c) -> Result<void> {
            SetWindowPos(window_, nullptr, physical(c.position.x, c.position.physical),
                         physical(c.position.y, c.position.physical), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return {};
          },
          [&](const wc::Size& c) {
            const SIZE size = physical_size(c.size);
            return set_client_size(size.cx, size.cy);
          },
          [&](const wc::SkipTaskbar& c) -> Result<void> {
            // The taskbar reads the tool-window style when the window is shown.
            const bool visible = IsWindowVisible(window_) != 0;
            // Only a visible window is hidden and shown again, so a hidden one does not appear by
            // this change; it returns without being activated.
            if (visible) ShowWindow(window_, SW_HIDE);
            set_style_bit(WS_EX_TOOLWINDOW, c.on, true);
            if (visible) ShowWindow(window_, SW_SHOWNOACTIVATE);
            return {};
          },
          [&](const wc::StartDragging&) { return drag(HTCAPTION); },
          [&](const wc::StartResizeDragging& c) { return drag(frame_part(c.direction)); },
          [&](const auto&) { return Window::apply(change); },
      },
      change);
}

}  // namespace pellanova::platform::win32
