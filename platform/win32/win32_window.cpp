// Win32 top-level windows: class, DPI-sized client area, theme, icon, close request, state and changes.
#include <cmath>
#include <limits>

#include "platform/win32/win32_internal.hpp"

namespace pellanova::platform::win32 {

namespace {

// Makes one top-level window and answers its messages. Creation turns logical sizes into pixels,
// makes the window hidden, applies the options and then shows it. The system calls window_proc,
// which finds the object through the pointer stored in the window and passes the message to
// handle; handle reports to the WindowEvents object, and messages it does not finish go on to
// DefWindowProcW. State queries mostly ask Windows afresh, while closability, size limits, cursor
// and background live in fields that handle reads. After WM_DESTROY the window no longer points to
// the object, and destroyed_ keeps the dead handle from being destroyed again.
LONG to_physical(double logical, double scale) {
  // Halves round away from zero: 101 logical units at scale 1.5 are 151.5, which gives 152 pixels.
  const double value = std::round(logical * scale);
  // Converting a double outside LONG's range is undefined behaviour, so the value is held to the
  // limits before the cast.
  constexpr double low = static_cast<double>(std::numeric_limits<LONG>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<LONG>::max());
  return static_cast<LONG>(value < low ? low : (value > high ? high : value));
}

// Without decorations the window is a bare popup. The maximize and minimize boxes sit in the
// caption, so they are added only when there is one; the sizing frame does not depend on it.
DWORD style_of(const WindowAttributes& a) {
  DWORD style = a.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  if (a.resizable) style |= WS_THICKFRAME;
  if (a.maximizable && a.decorations) style |= WS_MAXIMIZEBOX;
  if (a.minimizable && a.decorations) style |= WS_MINIMIZEBOX;
  // Keeps the window's own painting, such as the background fill, from drawing over the child
  // windows that hold the web views.
  return style | WS_CLIPCHILDREN;
}

// The tool-window style keeps a window off the taskbar, and WS_EX_NOACTIVATE keeps a click from
// bringing it to the front.
DWORD ex_style_of(const WindowAttributes& a) {
  DWORD style = WS_EX_WINDOWEDGE;
  if (a.always_on_top) style |= WS_EX_TOPMOST;
  if (a.skip_taskbar) style |= WS_EX_TOOLWINDOW;
  if (!a.focusable) style |= WS_EX_NOACTIVATE;
  return style;
}

// The outer size for a client size with the window's current styles.
SIZE outer_for_client(HWND window, DWORD style, DWORD ex_style, LONG width, LONG height) {
  // The frame grows outwards from the origin, so left and top may turn negative and the size is
  // the difference of the edges. If the frame adds 8 pixels at the left, right and bottom and 31
  // at the top, 800 by 600 becomes {-8, -31, 808, 608}, which is 816 by 639.
  RECT rect{0, 0, width, height};
  const bool has_menu = window != nullptr && GetMenu(window) != nullptr;
  AdjustWindowRectEx(&rect, style, has_menu ? TRUE : FALSE, ex_style);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// A class name can be registered once per module, so a name that already exists counts as success
// and several windows can share it. The error code is read only after a failed registration, when
// it has a meaning.
bool register_class(const std::wstring& name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = name.c_str();
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A native icon from RGBA pixels (rows from the top): BGRA colour bits and a mask that marks the fully
// transparent pixels.
HICON make_icon(const ImageView& image) {
  // An empty image gives null, which callers report as a failure. Otherwise rgba must hold width *
  // height * 4 bytes, and the caller owns the icon and must end it with DestroyIcon.
  if (image.rgba == nullptr || image.width == 0 || image.height == 0) return nullptr;
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::vector<std::uint8_t> bgra(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    bgra[i * 4 + 0] = image.rgba[i * 4 + 2];
    bgra[i * 4 + 1] = image.rgba[i * 4 + 1];
    bgra[i * 4 + 2] = image.rgba[i * 4 + 0];
    bgra[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  // One bit per pixel, rounded up to whole 16-bit words: a width of 16 takes 2 bytes per row, a
  // width of 17 takes 4.
  const std::size_t mask_stride = ((image.width + 15) / 16) * 2;  // rows of the mask are word-aligned
  std::vector<std::uint8_t> mask(mask_stride * image.height, 0);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3] == 0) {
        // The leftmost pixel is the highest bit of its byte: x = 10 falls in byte 1 with the bit
        // 0x80 >> 2 = 0x20.
        mask[y * mask_stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return CreateIcon(GetModuleHandleW(nullptr), static_cast<int>(image.width), static_cast<int>(image.height), 1, 32,
                    mask.data(), bgra.data());
}

// The object exists before its window, because its address travels through CreateWindowExW to
// window_proc. Moving the returned unique_ptr leaves that address unchanged, and on an early
// return the destructor cleans up.
Result<std::unique_ptr<Win32Window>> Win32Window::create(Win32Loop& loop, const WindowAttributes& a,
                                                         WindowEvents& events) {
  std::unique_ptr<Win32Window> self(new Win32Window(loop, events));
  const std::wstring class_name = widen(a.window_class_name);
  HBRUSH background = nullptr;
  if (a.background_color) {
    background = CreateSolidBrush(RGB(a.background_color->red, a.background_color->green, a.background_color->blue));
  }
  if (!register_class(class_name, window_proc, background)) {
    return failure("cannot register the window class (error " + std::to_string(GetLastError()) + ")");
  }

  // Sizes come from the DPI of the monitor the window will appear on: the given position's, else the
  // primary monitor (the one at the screen origin), where the system places it.
  POINT probe{0, 0};
  if (a.position) probe = POINT{static_cast<LONG>(a.position->x), static_cast<LONG>(a.position->y)};
  const double scale = static_cast<double>(dpi_for_monitor(MonitorFromPoint(probe, MONITOR_DEFAULTTOPRIMARY))) /
                       USER_DEFAULT_SCREEN_DPI;
  const DWORD style = style_of(a);
  const DWORD ex_style = ex_style_of(a);
  const SIZE outer = outer_for_client(nullptr, style, ex_style, to_physical(a.inner_size.width, scale),
                                      to_physical(a.inner_size.height, scale));
  // The limits are kept as client sizes in pixels; the frame is added when WM_GETMINMAXINFO asks.
  // They are set before CreateWindowExW, since that call already sends messages to handle.
  if (a.min_inner_size) {
    self->min_client_ = SIZE{to_physical(a.min_inner_size->width, scale), to_physical(a.min_inner_size->height, scale)};
  }
  if (a.max_inner_size) {
    self->max_client_ = SIZE{to_physical(a.max_inner_size->width, scale), to_physical(a.max_inner_size->height, scale)};
  }
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (a.position) {
    x = to_physical(a.position->x, scale);
    y = to_physical(a.position->y, scale);
  }
  self->closable_ = a.closable;
  self->theme_ = a.theme;
  // WS_VISIBLE is not among the styles, so the theme, icon, position and fullscreen steps below
  // happen before anything appears on the screen.
  HWND window = CreateWindowExW(ex_style, class_name.c_str(), widen(a.title).c_str(), style, x, y, outer.cx, outer.cy,
                                nullptr, nullptr, GetModuleHandleW(nullptr), self.get());
  if (window == nullptr) return failure("");
  self->window_ = window;
  loop.add_window(self.get());

  apply_frame_theme(window, a.theme, false);
  if (a.icon) {
    self->icon_small_ = make_icon(*a.icon);
    if (self->icon_small_ == nullptr) {
      // Goes through WM_DESTROY, which takes the window off the loop and sets destroyed_, so the
      // destructor of self leaves the handle alone.
      self->destroy();
      return failure("cannot make the window icon");
    }
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->icon_small_));
  }
  if (!a.closable) self->set_closable(false);
  if (a.always_on_bottom) {
    // The SetWindowPos call moves the window down once; the flag makes WM_WINDOWPOSCHANGING keep
    // it there.
    self->always_on_bottom_ = true;
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (a.content_protected) self->set_content_protected(true);
  // Centring comes before fullscreen, because set_fullscreen saves the current placement and
  // leaving fullscreen returns to it.
  if (a.center) self->center();
  if (a.fullscreen) self->set_fullscreen(true);
  if (a.visible) {
    // Maximized takes precedence over the focus choice; otherwise a window that should not take
    // the focus is shown without being activated.
    ShowWindow(window, a.maximized ? SW_SHOWMAXIMIZED : (a.focus ? SW_SHOW : SW_SHOWNOACTIVATE));
    if (a.focus) SetForegroundWindow(window);
    // Paints at once instead of waiting until the message queue has nothing else to deliver.
    UpdateWindow(window);
  } else if (a.maximized) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    placement.showCmd = SW_HIDE;
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    SetWindowPlacement(window, &placement);
  }
  return self;
}

Win32Window::~Win32Window() {
  loop_.remove_window(this);
  if (window_ != nullptr && !destroyed_) {
    // Cuts the link first, so the WM_DESTROY sent by DestroyWindow does not reach this
    // half-destroyed object and no destroyed event is reported. Closing through destroy() does
    // report it.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  if (icon_small_ != nullptr) DestroyIcon(icon_small_);
  if (background_ != nullptr) DeleteObject(background_);
}

LRESULT CALLBACK Win32Window::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    // Messages reach handle before CreateWindowExW has returned, and handle needs window_ for its
    // calls.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // No object is attached before WM_NCCREATE or after WM_DESTROY; messages at those times, such as
  // WM_NCDESTROY, get the default treatment.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  LRESULT result = 0;
  bool handled = false;
  guarded("a window message", [&] {
    // From here on only locals are used, since handling WM_DESTROY may have ended the object. The
    // flag is set after handle returns, so a message whose handling broke off still gets the
    // default answer.
    result = self->handle(message, wparam, lparam);
    handled = true;
  });
  return handled ? result : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The portable close rule decides; it calls destroy() when the window really closes.
      if (closable_) events_.close_requested();
      // Passing WM_CLOSE on to DefWindowProcW would destroy the window without asking.
      return 0;
    case WM_DESTROY: {
      // The Window object may go inside destroyed(): nothing of it is touched afterwards.
      destroyed_ = true;
      // WM_NCDESTROY still follows; with the pointer cleared it can no longer reach an object that
      // may be gone.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      loop_.remove_window(this);
      events_.destroyed();
      return 0;
    }
    case WM_SIZE: {
      // The web views' containers (SHELL_WEBVIEW) keep to the client rectangle.
      const int width = LOWORD(lparam);
      const int height = HIWORD(lparam);
      // Passing the previous child makes FindWindowExW continue the search after it, so the loop
      // visits the direct children of this class one by one and ends at null.
      for (HWND child = FindWindowExW(window_, nullptr, L"SHELL_WEBVIEW", nullptr); child != nullptr;
           child = FindWindowExW(window_, child, L"SHELL_WEBVIEW", nullptr)) {
        SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      events_.resized(inner_size());
      break;
    }
    case WM_MOVE:
      notify_webviews_moved();
      events_.moved(outer_position().value_or(PhysicalPosition{}));
      break;
    case WM_MOVING:
      notify_webviews_moved();
      break;
    case WM_ACTIVATE:
      // The break matters: for an activated window DefWindowProcW sets the keyboard focus.
      events_.focus_changed(LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_DPICHANGED: {
      // Windows proposes a rectangle that suits the new DPI. It is applied before the event goes
      // out, so inner_size() already reports the new size; a DPI of 144 gives the scale 144 / 96 =
      // 1.5.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      events_.scale_changed(static_cast<double>(LOWORD(wparam)) / USER_DEFAULT_SCREEN_DPI, inner_size());
      return 0;
    }
    case WM_SETTINGCHANGE:
      // Colour settings ("ImmersiveColorSet") and high contrast: the theme is evaluated again.
      loop_.system_settings_changed();
      break;
    case WM_SETCURSOR:
      // The page's cursor (or none) over the client area; the frame keeps the system's.
      if (LOWORD(lparam) == HTCLIENT) {
        // A null cursor hides the pointer. TRUE ends the processing, otherwise the class's arrow
        // would come back with the next mouse movement.
        SetCursor(cursor_hidden_ ? nullptr : cursor_);
        return TRUE;
      }
      break;
    case WM_ERASEBKGND:
      if (background_ != nullptr) {
        RECT client{};
        GetClientRect(window_, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
        // Nonzero tells Windows that the background is done. Without a brush of its own the window
        // falls through to the class background.
        return 1;
      }
      break;
    case WM_WINDOWPOSCHANGING:
      // Any attempt to raise the window, a click included, is redirected to the bottom of the
      // z-order before it takes effect.
      if (always_on_bottom_) reinterpret_cast<WINDOWPOS*>(lparam)->hwndInsertAfter = HWND_BOTTOM;
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The styles are read at the time of the question, so the same client limit gives a
      // different outer limit after the frame or menu has changed.
      const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
      const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
      if (min_client_) {
        const SIZE outer = outer_for_client(window_, style, ex_style, min_client_->cx, min_client_->cy);
        info->ptMinTrackSize = POINT{outer.cx, outer.cy};
      }
      if (max_client_) {
        const SIZE outer = outer_for_client(window_, style, ex_style, max_client_->cx, max_client_->cy);
        info->ptMaxTrackSize = POINT{outer.cx, outer.cy};
      }
      return 0;
    }
    case WM_COMMAND:
      // Menu items (high word 0) and accelerators (1) of the window's menu.
      if (HIWORD(wparam) <= 1 && lparam == 0 && menu_) {
        if (auto found = menu_->ids.find(LOWORD(wparam)); found != menu_->ids.end() && menu_activated_) {
          // The id and the callback are copied before the call, so both stay valid if the callback
          // replaces or removes the menu.
          const std::string id = found->second;
          auto activated = menu_activated_;
          activated(id);
          return 0;
        }
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

bool Win32Window::translate_accelerator(MSG& message) {
  return accelerators_ != nullptr && TranslateAcceleratorW(window_, accelerators_, &message) != 0;
}

// Runs an accelerator for a key that did not come through translate_accelerator. The modifiers
// must match exactly: with Ctrl+Shift held, an entry for Ctrl alone is passed over.
bool Win32Window::run_accelerator(UINT virtual_key) {
  if (accelerators_ == nullptr) return false;
  // Called without a buffer, CopyAcceleratorTableW returns the number of entries; the second call
  // fills the table.
  std::vector<ACCEL> table(static_cast<std::size_t>(CopyAcceleratorTableW(accelerators_, nullptr, 0)));
  CopyAcceleratorTableW(accelerators_, table.data(), static_cast<int>(table.size()));
  const auto held = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
  const BYTE modifiers = static_cast<BYTE>((held(VK_SHIFT) ? FSHIFT : 0) | (held(VK_CONTROL) ? FCONTROL : 0) |
                                           (held(VK_MENU) ? FALT : 0));
  for (const ACCEL& entry : table) {
    if ((entry.fVirt & FVIRTKEY) == 0 || entry.key != virtual_key ||
        (entry.fVirt & (FSHIFT | FCONTROL | FALT)) != modifiers) {
      continue;
    }
    // As the loop's translation does: the item's command, unless the item is disabled.
    const UINT state = menu_ ? GetMenuState(menu_->menu, entry.cmd, MF_BYCOMMAND) : 0xFFFFFFFF;
    if (state != 0xFFFFFFFF && (state & (MF_DISABLED | MF_GRAYED)) == 0) {
      // Posted, not sent, so the menu callback runs later from the message loop and not inside
      // this call. The high word 1 marks an accelerator, which the WM_COMMAND case accepts.
      PostMessageW(window_, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    }
    // A matching key counts as used even when its menu item is disabled or missing.
    return true;
  }
  return false;
}

// A child keeps its place relative to its parent when the parent moves and so gets no WM_MOVE of
// its own; the containers have to be told.
void Win32Window::notify_webviews_moved() {
  for (HWND child = FindWindowExW(window_, nullptr, L"SHELL_WEBVIEW", nullptr); child != nullptr;
       child = FindWindowExW(window_, child, L"SHELL_WEBVIEW", nullptr)) {
    SendMessageW(child, kParentMoved, 0, 0);
  }
}

void Win32Window::system_theme_changed(Theme theme) { events_.theme_changed(theme); }

// ---- state ----

double Win32Window::scale_factor() const {
  return static_cast<double>(dpi_for_window(window_)) / USER_DEFAULT_SCREEN_DPI;
}

Result<PhysicalPosition> Win32Window::inner_position() const {
  POINT origin{0, 0};
  if (!ClientToScreen(window_, &origin)) return window_is_gone();
  return PhysicalPosition{origin.x, origin.y};
}

Result<PhysicalPosition> Win32Window::outer_position() const {
  RECT rect{};
  if (!GetWindowRect(window_, &rect)) return window_is_gone();
  return PhysicalPosition{rect.left, rect.top};
}

PhysicalSize Win32Window::inner_size() const {
  RECT rect{};
  // If the call fails the rectangle stays zero and the result is 0 by 0; unlike the positions,
  // sizes carry no error.
  GetClientRect(window_, &rect);
  return PhysicalSize{static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

PhysicalSize Win32Window::outer_size() const {
  RECT rect{};
  GetWindowRect(window_, &rect);
  return PhysicalSize{static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

bool Win32Window::is_minimized() const { return IsIconic(window_) != 0; }
bool Win32Window::is_maximized() const { return IsZoomed(window_) != 0; }
// The foreground window is a top-level one, so this stays true while the keyboard focus is in a
// child such as a web view.
bool Win32Window::is_focused() const { return GetForegroundWindow() == window_; }
// WS_CAPTION consists of two bits, one of which is WS_BORDER alone, so both have to be present.
bool Win32Window::is_decorated() const { return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }
bool Win32Window::is_resizable() const { return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_THICKFRAME) != 0; }
bool Win32Window::is_maximizable() const { return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_MAXIMIZEBOX) != 0; }
bool Win32Window::is_minimizable() const { return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_MINIMIZEBOX) != 0; }
bool Win32Window::is_closable() const { return closable_; }
bool Win32Window::is_visible() const { return IsWindowVisible(window_) != 0; }
bool Win32Window::is_enabled() const { return IsWindowEnabled(window_) != 0; }
bool Win32Window::is_always_on_top() const { return (GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

std::string Win32Window::title() const {
  const int length = GetWindowTextLengthW(window_);
  // One more character for the terminating null, which GetWindowTextW writes but does not count;
  // the resize then cuts it off.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got));
  return narrow(text);
}

std::optional<Monitor> Win32Window::current_monitor() const {
  HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(monitor);
}

// ---- changes ----

Result<void> Win32Window::set_maximized(bool maximized) {
  ShowWindow(window_, maximized ? SW_MAXIMIZE : SW_RESTORE);
  return {};
}

Result<void> Win32Window::set_title(const std::string& title) {
  if (!SetWindowTextW(window_, widen(title).c_str())) return failure("cannot set the window title");
  return {};
}

Result<void> Win32Window::set_theme(Theme theme) {
  theme_ = theme;
  apply_frame_theme(window_, theme, true);
  return {};
}

void Win32Window::destroy() {
  // DestroyWindow sends WM_DESTROY before it returns, and the object may end in that event, so a
  // caller must not touch the window object afterwards.
  if (window_ != nullptr && !destroyed_) DestroyWindow(window_);
}

}  // namespace pellanova::platform::win32
