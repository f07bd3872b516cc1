#pragma once
// Native windows: what the portable code asks of them and what they report.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/menu.hpp"
#include "platform/types.hpp"
#include "support/result.hpp"

namespace pellanova::platform {

// Native window attributes, already translated from a window entry by the portable code.
struct WindowAttributes {
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;  // set only when the entry gives both x and y
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  Theme theme = Theme::Light;  // resolved by the portable code (fixed, or the system's)
  std::optional<Color> background_color;
  std::string window_class_name = "Window Class";
  std::optional<std::string> parent_label;
  // Keep the window inside its monitor's work area, leaving this margin (physical pixels).
  std::optional<PhysicalSize> prevent_overflow_margin;
  std::optional<ImageView> icon;  // borrowed; lives as long as the application context
};

// One file drag-and-drop step over a window's web view. Position in physical pixels.
struct DragDrop {
  enum class Kind { Enter, Over, Drop, Leave } kind = Kind::Enter;
  std::vector<std::string> paths;  // Enter and Drop only
  double x = 0;
  double y = 0;
};

// Where a window reports what happens to it. Given by the portable code when it creates a window.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void resized(PhysicalSize inner) = 0;
  virtual void moved(PhysicalPosition outer) = 0;
  // The user asked to close the window. The portable code decides and calls Window::destroy if it closes.
  virtual void close_requested() = 0;
  // The native window is gone; the Window object must not be used after this returns.
  virtual void destroyed() = 0;
  virtual void focus_changed(bool focused) = 0;
  virtual void scale_changed(double scale_factor, PhysicalSize inner) = 0;
  virtual void theme_changed(Theme theme) = 0;
  virtual void drag_drop(const DragDrop& event) = 0;
};

// The changes of a window beyond the few every backend makes (maximise, title, theme), one type each,
// decoded by the portable code. A switch's `on` turns the property on or off.
namespace window_change {
struct Center {};
struct Hide {};
struct Show {};
struct Minimize {};
struct Unminimize {};
struct Focus {};
struct StartDragging {};
enum class AttentionKind { Critical, Informational };
struct RequestUserAttention { std::optional<AttentionKind> kind; };  // none stops
struct AlwaysOnBottom { bool on = false; };
struct AlwaysOnTop { bool on = false; };
struct BackgroundColor { std::optional<Color> color; };
struct BadgeCount { std::optional<std::int64_t> count; };
struct Closable { bool on = false; };
struct ContentProtected { bool on = false; };
struct CursorGrab { bool on = false; };
// The cursor icons a page can name: the CSS cursor keywords (in the page's camelCase form, "notAllowed"),
// and "hand" and "arrow" beside "pointer" and "default". Each backend shows each one, or its nearest.
enum class Cursor {
  Default, Crosshair, Hand, Arrow, Move, Text, Wait, Help, Progress, NotAllowed, ContextMenu, Cell, VerticalText,
  Alias, Copy, NoDrop, Grab, Grabbing, AllScroll, ZoomIn, ZoomOut, EResize, NResize, NeResize, NwResize, SResize,
  SeResize, SwResize, WResize, EwResize, NsResize, NeswResize, NwseResize, ColResize, RowResize, Pointer,
};
inline constexpr int kCursorCount = static_cast<int>(Cursor::Pointer) + 1;  // Pointer is the last
struct CursorIcon { Cursor icon = Cursor::Default; };
struct CursorPosition { UnitPosition position; };
struct CursorVisible { bool on = false; };
struct Decorations { bool on = false; };
struct Effects { std::vector<std::string> effects; std::optional<Color> color; };
struct Enabled { bool on = false; };
struct Focusable { bool on = false; };
struct Fullscreen { bool on = false; };
struct Icon { ImageView image; };  // borrowed for the call only
struct IgnoreCursorEvents { bool on = false; };
struct MaxSize { std::optional<UnitSize> size; };  // none removes the limit
struct Maximizable { bool on = false; };
struct MinSize { std::optional<UnitSize> size; };
struct Minimizable { bool on = false; };
struct OverlayIcon { std::optional<ImageView> image; };  // borrowed for the call only
struct Position { UnitPosition position; };
enum class ProgressStatus { None, Normal, Indeterminate, Paused, Error };
struct ProgressBar { std::optional<ProgressStatus> status; std::optional<std::int64_t> progress; };  // none: unchanged
struct Resizable { bool on = false; };
struct Shadow { bool on = false; };
struct SimpleFullscreen { bool on = false; };
struct Size { UnitSize size; };
struct SizeConstraints { std::optional<LogicalSize> min, max; };
struct SkipTaskbar { bool on = false; };
struct TitleBarStyle { std::string style; };
struct VisibleOnAllWorkspaces { bool on = false; };
enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };
struct StartResizeDragging { ResizeDirection direction = ResizeDirection::East; };
}  // namespace window_change

using WindowChange = std::variant<
    window_change::Center, window_change::Hide, window_change::Show, window_change::Minimize,
    window_change::Unminimize, window_change::Focus, window_change::StartDragging,
    window_change::RequestUserAttention, window_change::AlwaysOnBottom, window_change::AlwaysOnTop,
    window_change::BackgroundColor, window_change::BadgeCount, window_change::Closable,
    window_change::ContentProtected, window_change::CursorGrab, window_change::CursorIcon,
    window_change::CursorPosition, window_change::CursorVisible, window_change::Decorations, window_change::Effects,
    window_change::Enabled, window_change::Focusable, window_change::Fullscreen, window_change::Icon,
    window_change::IgnoreCursorEvents, window_change::MaxSize, window_change::Maximizable, window_change::MinSize,
    window_change::Minimizable, window_change::OverlayIcon, window_change::Position, window_change::ProgressBar,
    window_change::Resizable, window_change::Shadow, window_change::SimpleFullscreen, window_change::Size,
    window_change::SizeConstraints, window_change::SkipTaskbar, window_change::TitleBarStyle,
    window_change::VisibleOnAllWorkspaces, window_change::StartResizeDragging>;

class Window {
 public:
  virtual ~Window() = default;
  // State queries.
  virtual double scale_factor() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  // Changes. Backends answer a clear error text for what their platform cannot do.
  virtual Result<void> set_maximized(bool maximized) = 0;
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_theme(Theme theme) = 0;
  // Destroys the native window; WindowEvents::destroyed follows.
  virtual void destroy() = 0;
  // The other changes. A backend visits the kinds its system offers and hands the rest to this answer.
  virtual Result<void> apply(const WindowChange& /*change*/) { return unsupported(); }
  // Native menus: the window's menu bar (none removes it), and a pop-up menu at a position in the
  // window's client area (physical pixels) or, without one, at the cursor.
  virtual Result<void> set_menu(std::optional<MenuSpec> /*menu*/, MenuActivated /*activated*/) {
    return failure("native menus are not available on this platform");
  }
  virtual Result<void> popup_menu(const MenuSpec& /*menu*/, std::optional<PhysicalPosition> /*at*/,
                                  MenuActivated /*activated*/) {
    return failure("native menus are not available on this platform");
  }

  // The answer to a change this platform cannot make.
  static Result<void> unsupported() {
    return failure("this change of a window is not supported on this platform");
  }
};

}  // namespace pellanova::platform
