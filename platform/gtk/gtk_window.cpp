// A GTK 3 top-level window per window entry; its content is a box that holds the web view.
#include <cmath>
#include <limits>

#include "platform/gtk/gtk_internal.hpp"
#include "support/numeric.hpp"

namespace pellanova::platform::gtk {

namespace {

int logical(double value) {
  double rounded = std::round(value);
  // The test is negated on purpose: NaN fails every comparison, so a plain "rounded < 1" would let
  // it through to the integer conversion.
  if (!(rounded >= 1)) return 1;  // NaN too
  return support::saturate<int>(rounded);
}

// Zero and negative lengths become 0, because a cast of a negative int to unsigned would give a
// huge size. Otherwise 800 logical pixels at scale 2 give 1600.
std::uint32_t physical(int logical_value, int scale) {
  return logical_value <= 0 ? 0u : static_cast<std::uint32_t>(logical_value) * static_cast<std::uint32_t>(scale);
}

// For a widget without a GdkWindow of its own, such as the content box, the rectangle is in
// logical pixels relative to the GdkWindow it draws on, here the top-level's.
GdkRectangle allocation_of(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

// Whether GTK draws the window's title bar and shadow itself (client-side decorations: always on Wayland,
// on X11 where the window manager draws none for it). Then the window's own surface holds the content,
// the title bar above it and the shadow around both.
bool client_side_decorated(GtkWidget* window) {
  // GTK puts one of these two style classes on a window it decorates itself; "solid-csd" is the
  // variant without a translucent shadow, so both have to be tested.
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  return gtk_style_context_has_class(style, "csd") || gtk_style_context_has_class(style, "solid-csd");
}

// Callback for gtk_container_forall: frame points to a GdkRectangle that grows to cover each child
// on show. Content at (26, 60) of 800x600 joined with a title bar at (26, 23) of 800x37 gives (26,
// 23) and 800x637. A hidden child is skipped, since its area is not part of what the user sees.
void add_shown_child(GtkWidget* child, gpointer frame) {
  if (!gtk_widget_get_visible(child) || !gtk_widget_get_child_visible(child)) return;
  const GdkRectangle area = allocation_of(child);
  gdk_rectangle_union(static_cast<GdkRectangle*>(frame), &area, static_cast<GdkRectangle*>(frame));
}

// Turns tightly packed RGBA rows into a pixbuf. An image without data or with a zero side gives an
// empty Ref, which callers must test before use.
Ref<GdkPixbuf> pixbuf_from(const ImageView& image) {
  if (image.rgba == nullptr || image.width == 0 || image.height == 0) return {};
  // The first factor is widened to gsize so that the whole product is computed in that type;
  // 256x256 pixels make 262144 bytes.
  const gsize length = gsize(image.width) * image.height * 4;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the caller's image staying
  // alive. The pixbuf takes its own reference to the bytes, and this one may end with the
  // function.
  const OwnedBytes bytes(g_bytes_new(image.rgba, length));
  return Ref<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                  int(image.height), int(image.width * 4)));
}

}  // namespace

// The setting belongs to the application's default screen, not to one window, so the last window
// to apply a theme decides for them all. There are no settings when GTK has no default screen, and
// then nothing happens.
void apply_dark_preference(Theme theme) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", theme == Theme::Dark ? TRUE : FALSE, nullptr);
  }
}

// The order matters: the widget is configured first, then the handlers are connected, then the
// starting scale and size are recorded, and only then is the window registered and shown.
// Connecting last keeps the set-up calls from reaching events_ through a half-built object. Both
// the platform and the events are kept by reference and must outlive this window.
GtkShellWindow::GtkShellWindow(GtkPlatform& platform, const WindowAttributes& attributes, WindowEvents& events)
    : platform_(platform), events_(events) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  // The container takes over the new box's floating reference, so the box lives and dies with the
  // window and is never released on its own.
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);

  gtk_window_set_title(window, attributes.title.c_str());
  int width = logical(attributes.inner_size.width);
  int height = logical(attributes.inner_size.height);
  if (attributes.prevent_overflow_margin) {
    if (auto monitor = platform.primary_monitor()) {
      // The work area and margin are in physical pixels, so their difference is divided by the
      // scale before it is compared with the logical size. With a work area 3840 wide, a margin of
      // 80 and scale 2, the limit is 1880, and a requested width of 2000 shrinks to that.
      double scale = monitor->scale_factor;
      // The margin is a page's number (a window made by a command): clamp before converting.
      int max_width = support::saturate<int>((double(monitor->work_area_size.width) - attributes.prevent_overflow_margin->width) / scale);
      int max_height = support::saturate<int>((double(monitor->work_area_size.height) - attributes.prevent_overflow_margin->height) / scale);
      // A margin larger than the work area makes the limit zero or negative; the outer max still
      // leaves a size of at least 1.
      width = std::max(1, std::min(width, max_width));
      height = std::max(1, std::min(height, max_height));
    }
  }
  // The default size counts only when the window is first shown; later changes go through
  // gtk_window_resize in apply().
  gtk_window_set_default_size(window, width, height);
  if (!attributes.resizable) {
    // A fixed window takes the size of its content, so the content asks for the entry's size.
    gtk_widget_set_size_request(box_, width, height);
  }
  gtk_window_set_resizable(window, attributes.resizable);

  if (attributes.min_inner_size) min_size_ = LogicalSize{attributes.min_inner_size->width, attributes.min_inner_size->height};
  if (attributes.max_inner_size) max_size_ = LogicalSize{attributes.max_inner_size->width, attributes.max_inner_size->height};
  if (min_size_ || max_size_) update_size_hints();

  // A Wayland compositor places the window itself and keeps no window above others on a client's word.
  const bool wayland = is_wayland(gtk_widget_get_display(window_));
  if (attributes.position && !wayland) {
    // An explicit position wins over centring. Rounding happens in double and the result is
    // saturated, as converting an out-of-range double straight to int is undefined.
    gtk_window_move(window, support::saturate<int>(std::round(attributes.position->x)),
                    support::saturate<int>(std::round(attributes.position->y)));
  } else if (attributes.center && !wayland) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  // Under Wayland the title bar GTK draws offers maximise and minimise whatever the entry says.
  maximizable_ = attributes.maximizable || wayland;
  minimizable_ = attributes.minimizable || wayland;
  // Recorded as off under Wayland even if the entry asks for it, so the field tells what really
  // holds there.
  always_on_top_ = attributes.always_on_top && !wayland;
  gtk_window_set_deletable(window, attributes.closable);
  gtk_window_set_decorated(window, attributes.decorations);
  gtk_window_set_keep_above(window, attributes.always_on_top);
  gtk_window_set_keep_below(window, attributes.always_on_bottom);
  if (attributes.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, attributes.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, attributes.skip_taskbar);
  gtk_window_set_accept_focus(window, attributes.focusable);
  // Asking for focus when the window appears makes sense only if it accepts focus at all, so both
  // flags are needed.
  gtk_window_set_focus_on_map(window, attributes.focus && attributes.focusable);
  if (attributes.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // The visual has to be chosen before the window is realized, as its GdkWindow is created with
    // it. A screen without an alpha visual returns null and the window keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    // Stops GTK from painting the theme's opaque background over the transparent surface.
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  if (attributes.icon) {
    icon_ = pixbuf_from(*attributes.icon);
    if (icon_) gtk_window_set_icon(window, icon_.get());
  }
  theme_ = attributes.theme;
  // Always applied, so a new window also resets the application-wide preference to its own theme.
  apply_dark_preference(theme_);

  signals_.attach(window_);
  signals_.connect("delete-event", on_delete, this);
  signals_.connect("destroy", on_destroy, this);
  signals_.connect("configure-event", on_configure, this);
  signals_.connect("focus-in-event", on_focus, this);
  signals_.connect("focus-out-event", on_focus, this);
  signals_.connect("window-state-event", on_window_state, this);
  signals_.connect("notify::scale-factor", on_scale, this);
  // The window manager's functions follow the entry's maximise and minimise flags.
  signals_.connect("realize", +[](GtkWidget*, gpointer data) {
    // The functions can be set only on a GdkWindow, which first exists at "realize". With both
    // flags on there is nothing to restrict, and the window manager's defaults stay.
    auto* self = static_cast<GtkShellWindow*>(data);
    if (!self->maximizable_ || !self->minimizable_) self->update_functions();
  }, this);

  // These are the values on_scale and on_configure compare with, so the first events report only
  // real differences from the starting state.
  last_scale_ = gtk_widget_get_scale_factor(window_);
  last_size_ = inner_size();
  platform_.add_window(this);

  // GTK remembers both requests for a window that is not yet shown and applies them when it is
  // mapped, so they come before showing and avoid a visible jump from the normal size.
  if (attributes.maximized) gtk_window_maximize(window);
  if (attributes.fullscreen) gtk_window_fullscreen(window);
  if (attributes.visible) gtk_widget_show_all(window_);
}

// If on_destroy has already run, window_ is null and nothing is left to do.
GtkShellWindow::~GtkShellWindow() {
  if (window_ != nullptr) {
    // Dropped without destroy(): take the native window down quietly.
    signals_.disconnect();
    // With the signals disconnected, on_destroy will not run for this window, so its bookkeeping
    // is done here: the pointer is cleared and the platform forgets the window before the widget
    // goes. No destroyed() is reported.
    GtkWidget* window = window_;
    window_ = nullptr;
    platform_.remove_window(this);
    gtk_widget_destroy(window);
  }
}

// Once the native window is gone, the last recorded scale answers instead.
double GtkShellWindow::scale_factor() const {
  return window_ != nullptr ? gtk_widget_get_scale_factor(window_) : double(last_scale_);
}

bool GtkShellWindow::on_wayland() const { return window_ != nullptr && is_wayland(gtk_widget_get_display(window_)); }

// The visible frame in the top-level's own coordinates: the content box joined with the other
// shown children, without the shadow. Empty means that the window manager draws the decorations or
// that there is no layout yet, and callers then fall back on another source. The native window
// must still exist, since box_ and window_ are used unchecked.
std::optional<GdkRectangle> GtkShellWindow::drawn_frame() const {
  GdkRectangle frame = allocation_of(box_);
  // Until its first layout a widget reports a 1x1 allocation, which would otherwise pass for a
  // real frame.
  if (!client_side_decorated(window_) || frame.width <= 1) return std::nullopt;  // not laid out yet
  // The forall variant also visits internal children, among them the title bar;
  // gtk_container_foreach would leave it out.
  gtk_container_forall(GTK_CONTAINER(window_), add_shown_child, &frame);
  return frame;
}

// Adds the content's offset inside the GdkWindow to that window's origin on the screen. An origin
// of (100, 50) with the box at (26, 60) and scale 2 gives (252, 220) in physical pixels.
Result<PhysicalPosition> GtkShellWindow::inner_position() const {
  if (window_ == nullptr) return window_is_gone();
  if (on_wayland()) return not_on_wayland("reading a window's position on the screen");
  int scale = int(scale_factor());
  int x = 0;
  int y = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    gdk_window_get_origin(gdk, &x, &y);
    // The client area starts below and inside decorations that GTK draws itself.
    const GdkRectangle client = allocation_of(box_);
    // Before layout the allocation's origin is -1, so negative offsets count as zero.
    x += std::max(0, client.x);
    y += std::max(0, client.y);
  } else {
    // Without a GdkWindow there is no origin to read yet, so GTK's own idea of the position is the
    // best answer.
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  }
  return PhysicalPosition{x * scale, y * scale};
}

// Tries three sources in turn: the frame GTK draws, the frame extents from the window manager, and
// GTK's stored position for a window not yet realized.
Result<PhysicalPosition> GtkShellWindow::outer_position() const {
  if (window_ == nullptr) return window_is_gone();
  if (on_wayland()) return not_on_wayland("reading a window's position on the screen");
  int scale = int(scale_factor());
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    // Has to come first: with decorations drawn by GTK, the GdkWindow also contains the shadow,
    // and its frame extents would place the corner outside the visible frame.
    if (auto frame = drawn_frame()) {
      int x = 0;
      int y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      return PhysicalPosition{(x + frame->x) * scale, (y + frame->y) * scale};
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalPosition{frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

// The client area: GTK's window size leaves out decorations it draws itself.
PhysicalSize GtkShellWindow::inner_size() const {
  // After the end of the window, the size saved by on_destroy keeps this answerable.
  if (window_ == nullptr) return last_size_;
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  int scale = gtk_widget_get_scale_factor(window_);
  return {physical(width, scale), physical(height, scale)};
}

// The window with its title bar and borders, never the shadow GTK draws around them.
PhysicalSize GtkShellWindow::outer_size() const {
  if (window_ == nullptr) return last_size_;
  int scale = gtk_widget_get_scale_factor(window_);
  if (auto frame = drawn_frame()) return {physical(frame->width, scale), physical(frame->height, scale)};
  // Frame extents are asked for only off Wayland. There, and for a window not yet realized, the
  // client size stands in until drawn_frame() has an answer.
  if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr && !on_wayland()) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {physical(frame.width, scale), physical(frame.height, scale)};
  }
  return inner_size();
}

// Read from the state of the last "window-state-event", so it changes when the window system
// reports the switch, not when apply() asks for it.
bool GtkShellWindow::is_fullscreen() const { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool GtkShellWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool GtkShellWindow::is_maximized() const {
  return window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_));
}
bool GtkShellWindow::is_focused() const { return window_ != nullptr && gtk_window_is_active(GTK_WINDOW(window_)); }
bool GtkShellWindow::is_decorated() const {
  return window_ != nullptr && gtk_window_get_decorated(GTK_WINDOW(window_));
}
bool GtkShellWindow::is_resizable() const {
  return window_ != nullptr && gtk_window_get_resizable(GTK_WINDOW(window_));
}
bool GtkShellWindow::is_closable() const {
  return window_ != nullptr && gtk_window_get_deletable(GTK_WINDOW(window_));
}
// This is the widget's own visible flag, so a minimized window still counts as visible.
bool GtkShellWindow::is_visible() const { return window_ != nullptr && gtk_widget_get_visible(window_); }
bool GtkShellWindow::is_enabled() const { return window_ != nullptr && gtk_widget_get_sensitive(window_); }

std::string GtkShellWindow::title() const {
  if (window_ == nullptr) return {};
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  // GTK gives null for a window without a title, and building a std::string from null is
  // undefined.
  return title != nullptr ? title : "";
}

std::optional<Monitor> GtkShellWindow::current_monitor() const {
  if (window_ == nullptr) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  // A window not yet realized is on no monitor, so the primary one stands in for it.
  if (monitor == nullptr) return platform_.primary_monitor();
  return monitor_from_gdk(monitor);
}

// Only a request: the window manager may refuse it or carry it out later, so is_maximized() need
// not agree right after the call.
Result<void> GtkShellWindow::set_maximized(bool maximized) {
  if (window_ == nullptr) return window_is_gone();
  if (maximized) {
    gtk_window_maximize(GTK_WINDOW(window_));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  }
  return {};
}

Result<void> GtkShellWindow::set_title(const std::string& title) {
  if (window_ == nullptr) return window_is_gone();
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  return {};
}

Result<void> GtkShellWindow::set_theme(Theme theme) {
  if (window_ == nullptr) return window_is_gone();
  // Remembered so that system_theme_changed() can tell a real change from a repeat.
  theme_ = theme;
  apply_dark_preference(theme);
  return {};
}

namespace {

// A cursor icon as the CSS cursor name GDK knows.
const char* css_cursor_name(window_change::Cursor cursor) {
  using enum window_change::Cursor;
  switch (cursor) {
    case Default: case Arrow: return "default";
    case Crosshair: return "crosshair";
    case Hand: case Pointer: return "pointer";
    case Move: return "move";
    case Text: return "text";
    case Wait: return "wait";
    case Help: return "help";
    case Progress: return "progress";
    case NotAllowed: return "not-allowed";
    case ContextMenu: return "context-menu";
    case Cell: return "cell";
    case VerticalText: return "vertical-text";
    case Alias: return "alias";
    case Copy: return "copy";
    case NoDrop: return "no-drop";
    case Grab: return "grab";
    case Grabbing: return "grabbing";
    case AllScroll: return "all-scroll";
    case ZoomIn: return "zoom-in";
    case ZoomOut: return "zoom-out";
    case EResize: return "e-resize";
    case NResize: return "n-resize";
    case NeResize: return "ne-resize";
    case NwResize: return "nw-resize";
    case SResize: return "s-resize";
    case SeResize: return "se-resize";
    case SwResize: return "sw-resize";
    case WResize: return "w-resize";
    case EwResize: return "ew-resize";
    case NsResize: return "ns-resize";
    case NeswResize: return "nesw-resize";
    case NwseResize: return "nwse-resize";
    case ColResize: return "col-resize";
    case RowResize: return "row-resize";
  }
  // Reached only by a value outside the enumerators.
  return "default";
}

GdkWindowEdge resize_edge(window_change::ResizeDirection direction) {
  using enum window_change::ResizeDirection;
  switch (direction) {
    case East: return GDK_WINDOW_EDGE_EAST;
    case North: return GDK_WINDOW_EDGE_NORTH;
    case NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case South: return GDK_WINDOW_EDGE_SOUTH;
    case SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case West: return GDK_WINDOW_EDGE_WEST;
  }
  // Reached only by a value outside the enumerators; the bottom right corner is the fallback.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

template <class... Kinds>
bool is_one_of(const WindowChange& change) {
  // The fold is true as soon as the variant holds one of the listed types; the contents of the
  // change are not looked at.
  return (std::holds_alternative<Kinds>(change) || ...);
}

// The changes a Wayland compositor takes from no client: placing the window, moving the cursor, keeping
// the window above or below others, on every workspace or off the task bar, asking for attention, the
// window manager's functions (maximise, minimise), the window's own icon (the desktop entry gives it) and
// refusing the focus. GTK takes them there and does nothing.
bool refused_on_wayland(const WindowChange& change) {
  namespace wc = window_change;
  return is_one_of<wc::Center, wc::Position, wc::CursorPosition, wc::AlwaysOnTop, wc::AlwaysOnBottom,
                   wc::VisibleOnAllWorkspaces, wc::SkipTaskbar, wc::RequestUserAttention, wc::Maximizable,
                   wc::Minimizable, wc::Icon, wc::Focusable>(change);
}

// Returns null when the display has no seat or the seat no pointer, so each caller has to check.
// The device belongs to GDK and must not be released.
GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

}  // namespace

// The changes GTK offers; the rest keep the seam's answer that this platform cannot make them.
Result<void> GtkShellWindow::apply(const WindowChange& change) {
  if (window_ == nullptr) return window_is_gone();
  // Refused before the visit, so none of the fields is touched: always_on_top_, for one, cannot
  // claim something the compositor ignores.
  if (on_wayland() && refused_on_wayland(change)) return Window::unsupported();
  namespace wc = window_change;
  GtkWindow* window = GTK_WINDOW(window_);
  const int scale = gtk_widget_get_scale_factor(window_);
  // A size or position of the change in GTK's logical pixels.
  const auto to_logical = [&](double value, bool in_physical) { return in_physical ? value / scale : value; };
  const auto logical_size = [&](const UnitSize& size) {
    return LogicalSize{to_logical(size.width, size.physical), to_logical(size.height, size.physical)};
  };
  const auto set_cursor = [&](GdkCursor* cursor) -> Result<void> {
    // The cursor is a property of the GdkWindow, so there is nothing to set it on before the
    // window is realized. The GdkWindow keeps its own reference, and the caller may drop its
    // cursor afterwards. A null cursor makes the window use its parent's.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) return failure("the window is not shown");
    gdk_window_set_cursor(gdk, cursor);
    return {};
  };
  // Starts a move or resize drag with the pointer where it is.
  const auto drag_from_pointer = [&](auto begin) -> Result<void> {
    GdkDevice* pointer = pointer_of(window_);
    if (pointer == nullptr) return failure("there is no pointer to drag with");
    int x = 0;
    int y = 0;
    // These are coordinates on the screen rather than in the window, which is what both GTK drag
    // calls expect.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return begin(x, y);
  };
  // For a change with a lambda of its own, that lambda is preferred over the generic one at the
  // end, which passes everything else to the base class. A new kind of change therefore compiles
  // without a handler here and gets the base answer.
  return std::visit(
      support::Overloaded{
          [&](const wc::Center&) -> Result<void> {
            GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_),
                                                                    gtk_widget_get_window(window_));
            if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
            if (monitor == nullptr) return failure("no monitor to center the window on");
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            int width = 0;
            int height = 0;
            gtk_window_get_size(window, &width, &height);
            // Half the free space goes on each side, counted from the work area's corner so that
            // panels are respected. An 800x600 window in a 1920x1053 area at (0, 27) lands at
            // (560, 253).
            gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
            return {};
          },
          [&](const wc::Hide&) -> Result<void> { gtk_widget_hide(window_); return {}; },
          [&](const wc::Show&) -> Result<void> {
            // A window made without being shown has its content hidden too.
            gtk_widget_show(box_);
            gtk_widget_show(window_);
            return {};
          },
          [&](const wc::Minimize&) -> Result<void> { gtk_window_iconify(window); return {}; },
          [&](const wc::Unminimize&) -> Result<void> { gtk_window_deiconify(window); return {}; },
          [&](const wc::Focus&) -> Result<void> { gtk_window_present(window); return {}; },
          [&](const wc::RequestUserAttention& c) -> Result<void> {
            gtk_window_set_urgency_hint(window, c.kind.has_value());  // one hint for either kind
            return {};
          },
          [&](const wc::AlwaysOnBottom& c) -> Result<void> { gtk_window_set_keep_below(window, c.on); return {}; },
          [&](const wc::AlwaysOnTop& c) -> Result<void> {
            always_on_top_ = c.on;
            gtk_window_set_keep_above(window, c.on);
            return {};
          },
          [&](const wc::Closable& c) -> Result<void> { gtk_window_set_deletable(window, c.on); return {}; },
          [&](const wc::Decorations& c) -> Result<void> { gtk_window_set_decorated(window, c.on); return {}; },
          [&](const wc::Enabled& c) -> Result<void> { gtk_widget_set_sensitive(window_, c.on); return {}; },
          [&](const wc::Focusable& c) -> Result<void> { gtk_window_set_accept_focus(window, c.on); return {}; },
          [&](const wc::Fullscreen& c) -> Result<void> {
            // state_ is left alone here; on_window_state updates it once the switch has happened.
            if (c.on) gtk_window_fullscreen(window); else gtk_window_unfullscreen(window);
            return {};
          },
          [&](const wc::Resizable& c) -> Result<void> { gtk_window_set_resizable(window, c.on); return {}; },
          [&](const wc::Maximizable& c) -> Result<void> {
            // The field is set first because update_functions() reads it. On a window not yet
            // realized only the field changes, and the "realize" handler applies it later.
            maximizable_ = c.on;
            update_functions();
            return {};
          },
          [&](const wc::Minimizable& c) -> Result<void> {
            minimizable_ = c.on;
            update_functions();
            return {};
          },
          [&](const wc::SkipTaskbar& c) -> Result<void> {
            gtk_window_set_skip_taskbar_hint(window, c.on);
            gtk_window_set_skip_pager_hint(window, c.on);
            return {};
          },
          [&](const wc::VisibleOnAllWorkspaces& c) -> Result<void> {
            if (c.on) gtk_window_stick(window); else gtk_window_unstick(window);
            return {};
          },
          [&](const wc::Icon& c) -> Result<void> {
            // The new icon is built before anything is replaced, so a change without pixels fails
            // and leaves the current icon in place.
            Ref<GdkPixbuf> icon = pixbuf_from(c.image);
            if (!icon) return failure("the icon has no pixels");
            gtk_window_set_icon(window, icon.get());
            icon_ = std::move(icon);
            return {};
          },
          [&](const wc::Position& c) -> Result<void> {
            gtk_window_move(window, int(std::lround(to_logical(c.position.x, c.position.physical))),
                            int(std::lround(to_logical(c.position.y, c.position.physical))));
            return {};
          },
          [&](const wc::Size& c) -> Result<void> {
            const LogicalSize size = logical_size(c.size);
            // logical() raises sizes below 1, which gtk_window_resize does not accept.
            gtk_window_resize(window, logical(size.width), logical(size.height));
            return {};
          },
          [&](const wc::MinSize& c) -> Result<void> {
            // A change without a size removes the limit. Limits are converted to logical pixels
            // with the scale of this moment.
            min_size_ = c.size ? std::optional(logical_size(*c.size)) : std::nullopt;
            update_size_hints();
            return {};
          },
          [&](const wc::MaxSize& c) -> Result<void> {
            max_size_ = c.size ? std::optional(logical_size(*c.size)) : std::nullopt;
            update_size_hints();
            return {};
          },
          [&](const wc::SizeConstraints& c) -> Result<void> {
            // Both limits are replaced together and the hints sent once, so the window never
            // passes through a mix of old and new limits.
            min_size_ = c.min;
            max_size_ = c.max;
            update_size_hints();
            return {};
          },
          [&](const wc::CursorVisible& c) -> Result<void> {
            // Hiding sets a blank cursor; showing passes null, so the window takes its parent's
            // cursor again.
            Ref<GdkCursor> cursor(c.on ? nullptr : gdk_cursor_new_for_display(gtk_widget_get_display(window_), GDK_BLANK_CURSOR));
            return set_cursor(cursor.get());
          },
          [&](const wc::CursorIcon& c) -> Result<void> {
            if (gtk_widget_get_window(window_) == nullptr) return failure("the window is not shown");
            GdkDisplay* display = gtk_widget_get_display(window_);
            // Looking up a name the cursor theme lacks gives null, and passing that on would
            // silently reset the cursor.
            Ref<GdkCursor> cursor(gdk_cursor_new_from_name(display, css_cursor_name(c.icon)));
            // A cursor theme without the name: the arrow, as near as the display comes.
            if (!cursor) cursor.reset(gdk_cursor_new_for_display(display, GDK_LEFT_PTR));
            return set_cursor(cursor.get());
          },
          [&](const wc::CursorPosition& c) -> Result<void> {
            GdkWindow* gdk = gtk_widget_get_window(window_);
            GdkDevice* pointer = pointer_of(window_);
            if (gdk == nullptr || pointer == nullptr) return failure("the cursor cannot be moved now");
            int x = 0;
            int y = 0;
            // The requested position is relative to the window while the warp takes screen
            // coordinates, so the origin is added. With an origin of (100, 50), a physical (40,
            // 20) at scale 2 ends at (120, 60).
            gdk_window_get_origin(gdk, &x, &y);
            gdk_device_warp(pointer, gtk_widget_get_screen(window_),
                            x + int(std::lround(to_logical(c.position.x, c.position.physical))),
                            y + int(std::lround(to_logical(c.position.y, c.position.physical))));
            return {};
          },
          [&](const wc::StartDragging&) -> Result<void> {
            return drag_from_pointer([&](int x, int y) -> Result<void> {
              // Button 1 is the primary mouse button, whose release ends the drag. No input event
              // is at hand here, so the current time stands in for its timestamp.
              gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
              return {};
            });
          },
          [&](const wc::StartResizeDragging& c) -> Result<void> {
            return drag_from_pointer([&](int x, int y) -> Result<void> {
              gtk_window_begin_resize_drag(window, resize_edge(c.direction), 1, x, y, GDK_CURRENT_TIME);
              return {};
            });
          },
          [&](const auto&) { return Window::apply(change); },
      },
      change);
}

// Sends both flags at once, as each call replaces the whole set of functions. It does nothing
// without a GdkWindow, so it may be called at any time.
void GtkShellWindow::update_functions() {
  GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
  if (gdk == nullptr) return;  // applied on "realize"
  int functions = GDK_FUNC_ALL;
  // With only maximise off, the mask is GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE, meaning everything
  // except maximise.
  if (!maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (!minimizable_) functions |= GDK_FUNC_MINIMIZE;
  // With GDK_FUNC_ALL set, the other bits name the functions to leave out.
  gdk_window_set_functions(gdk, GdkWMFunction(functions));
}

// Rebuilds the hints from min_size_ and max_size_, so it has to run after each change to either.
// The native window must still exist.
void GtkShellWindow::update_size_hints() {
  GdkGeometry geometry{};
  int hints = 0;
  if (min_size_ || max_size_) {
    // A maximum without a minimum also sends a minimum of 1x1. A minimum alone leaves the maximum
    // bit clear, so growth stays unlimited.
    geometry.min_width = min_size_ ? logical(min_size_->width) : 1;
    geometry.min_height = min_size_ ? logical(min_size_->height) : 1;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (max_size_) {
    geometry.max_width = logical(max_size_->width);
    geometry.max_height = logical(max_size_->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  // With neither limit set, the empty mask and null geometry clear the hints sent earlier.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, hints != 0 ? &geometry : nullptr, GdkWindowHints(hints));
}

void GtkShellWindow::destroy() {
  // The "destroy" handler reports destroyed(), after which this object may already be gone.
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkShellWindow::system_theme_changed(Theme theme) {
  // A repeat of the theme already in use, whether from the system or from set_theme(), raises no
  // event.
  if (window_ == nullptr || theme == theme_) return;
  theme_ = theme;
  apply_dark_preference(theme);
  guarded("a theme change", [&] { events_.theme_changed(theme); });
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The portable close rule decides; it calls destroy() when the window really closes.
  guarded("a close request", [data] { static_cast<GtkShellWindow*>(data)->events_.close_requested(); });
  // TRUE stops GTK's default handling, which would destroy the window before the close rule has
  // decided.
  return TRUE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (self->window_ == nullptr) return;
  // Must come before window_ is cleared: inner_size() needs the live window, and afterwards it
  // returns the value saved here.
  self->last_size_ = self->inner_size();
  self->signals_.disconnect();
  self->window_ = nullptr;
  self->box_ = nullptr;
  self->menu_bar_ = nullptr;  // destroyed with the window, like the pop-up attached to it
  self->popup_ = nullptr;
  // The platform lets go of the window before the report, because the object may no longer exist
  // once destroyed() returns.
  self->platform_.remove_window(self);
  guarded("a window's end", [self] { self->events_.destroyed(); });  // may delete self
}

// GTK sends this event for moves and resizes alike, and also when neither value changed, so each
// is compared with the last one reported.
gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  PhysicalSize size = self->inner_size();
  if (size != self->last_size_) {
    // Stored before the report, so that a configure event arriving during the callback is compared
    // with the new size.
    self->last_size_ = size;
    guarded("a resize", [&] { self->events_.resized(size); });
  }
  // Under Wayland outer_position() returns an error, so no moves are reported there.
  if (auto position = self->outer_position(); position && *position != self->last_position_) {
    self->last_position_ = *position;
    guarded("a move", [&] { self->events_.moved(*position); });
  }
  return FALSE;
}

// Serves both focus signals; the event's own flag tells gaining from losing. A repeat of the known
// state is not reported.
gboolean GtkShellWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  bool focused = event->in != 0;
  if (focused != self->focused_) {
    self->focused_ = focused;
    guarded("a focus change", [&] { self->events_.focus_changed(focused); });
  }
  return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // The event carries the complete new state, so it replaces the old mask instead of being merged
  // into it.
  static_cast<GtkShellWindow*>(data)->state_ = event->new_window_state;
  return FALSE;
}

void GtkShellWindow::on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  int scale = gtk_widget_get_scale_factor(self->window_);
  if (scale == self->last_scale_) return;
  self->last_scale_ = scale;
  // The physical size changes with the scale even if the logical one does not: 800 logical pixels
  // go from 800 to 1600 when the scale goes from 1 to 2. Saving it here keeps the next configure
  // event from reporting the same size again as a resize.
  self->last_size_ = self->inner_size();
  guarded("a scale change", [self, scale] { self->events_.scale_changed(scale, self->last_size_); });
}

// The constructor registers the window with the platform itself, so only ownership is handed to
// the caller here. Dropping the pointer takes the native window down.
Result<std::unique_ptr<Window>> GtkPlatform::create_window(const WindowAttributes& attributes, WindowEvents& events) {
  return std::make_unique<GtkShellWindow>(*this, attributes, events);
}

}  // namespace pellanova::platform::gtk
