// The Linux platform object: event loop, system theme, monitors, folders and platform values.
#include "platform/gtk/gtk_platform.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "platform/gtk/gtk_internal.hpp"
#include "support/random.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace pellanova::platform::gtk {

namespace {

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
  guarded("a posted task", [data] { (*static_cast<Task*>(data))(); });
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

bool ends_with_dark(const char* name) {
  if (name == nullptr) return false;
  std::string text(name);
  for (auto& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text.ends_with("-dark") || text.ends_with(":dark");
}

std::optional<std::filesystem::path> path_or_none(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::filesystem::path(text);
}

}  // namespace

// ---- event loop ----

int GtkEventLoop::run() {
  if (exit_requested_) return exit_code_;
  running_ = true;
  gtk_main();
  running_ = false;
  return exit_code_;
}

void GtkEventLoop::exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  if (running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkEventLoop::post(std::move_only_function<void()> task) {
  // g_idle_add is safe from any thread and wakes the default main context.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), free_task);
}

void GtkEventLoop::post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) {
  auto ms = delay.count() < 0 ? 0u : static_cast<guint>(delay.count());
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_task, new Task(std::move(task)), free_task);
}

// ---- system theme ----

SystemTheme::SystemTheme() {
  // The desktop's colour-scheme preference lives in GSettings when the desktop schemas are installed.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
      if (g_settings_schema_has_key(schema, "color-scheme")) {
        interface_settings_.reset(g_settings_new("org.gnome.desktop.interface"));
        settings_signals_.attach(interface_settings_.get());
        settings_signals_.connect_swapped("changed::color-scheme", +[](SystemTheme* self) { self->reread(); }, this);
      }
      g_settings_schema_unref(schema);
    }
  }
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gtk_signals_.attach(settings);
    gtk_signals_.connect_swapped("notify::gtk-theme-name", +[](SystemTheme* self) { self->reread(); }, this);
  }
  theme_ = read();
}

SystemTheme::~SystemTheme() = default;

Theme SystemTheme::read() const {
  if (interface_settings_) {
    const OwnedText scheme(g_settings_get_string(interface_settings_.get(), "color-scheme"));
    if (g_strcmp0(scheme.get(), "prefer-dark") == 0) return Theme::Dark;
    if (g_strcmp0(scheme.get(), "prefer-light") == 0) return Theme::Light;
  }
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-theme-name", &name, nullptr);
  const OwnedText owned_name(name);
  return ends_with_dark(owned_name.get()) ? Theme::Dark : Theme::Light;
}

void SystemTheme::reread() {
  Theme now = read();
  if (now == theme_) return;
  theme_ = now;
  if (listener_) guarded("the theme listener", [&] { listener_(now); });
}

// ---- platform ----

GtkPlatform::GtkPlatform() {
  // A name no page can know: a page that defined it first could hand the bridge natives of its own.
  std::array<std::uint8_t, 16> bytes{};
  support::random_bytes(bytes);
  natives_name_ = "__pellanova_natives_";
  for (std::uint8_t byte : bytes) natives_name_ += "0123456789abcdef"[byte >> 4], natives_name_ += "0123456789abcdef"[byte & 15];
  theme_.set_listener([this](Theme theme) {
    auto windows = windows_;
    for (GtkShellWindow* window : windows) window->system_theme_changed(theme);
  });
}

GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::show_missing_runtime_dialog() {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "Could not find the web view runtime (WebKitGTK 4.1).");
  gtk_window_set_title(GTK_WINDOW(dialog), "Error");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

Monitor monitor_from_gdk(GdkMonitor* monitor) {
  Monitor result;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  if (const char* model = gdk_monitor_get_model(monitor)) result.name = model;
  result.scale_factor = scale;
  result.position = {geometry.x * scale, geometry.y * scale};
  result.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
  result.work_area_position = {work.x * scale, work.y * scale};
  result.work_area_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
  return result;
}

std::vector<Monitor> GtkPlatform::monitors() {
  std::vector<Monitor> result;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return result;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    result.push_back(monitor_from_gdk(gdk_display_get_monitor(display, i)));
  }
  return result;
}

std::optional<Monitor> GtkPlatform::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without RandR primaries (Xvfb among them) name none: the monitor at the origin is primary.
  if (monitor == nullptr) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
  if (monitor == nullptr) return std::nullopt;
  return monitor_from_gdk(monitor);
}

bool is_wayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

Result<std::pair<double, double>> GtkPlatform::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  // A Wayland client learns where the pointer is only while it is over one of its own surfaces.
  if (is_wayland(display)) return not_on_wayland("reading the cursor position");
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return failure("there is no pointer");
  int x = 0;
  int y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return std::pair{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

std::optional<std::filesystem::path> GtkPlatform::known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Music: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC));
    case KnownFolder::Documents: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
    case KnownFolder::Downloads: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
    case KnownFolder::Pictures: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES));
    case KnownFolder::Public: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_PUBLIC_SHARE));
    case KnownFolder::Videos: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS));
    case KnownFolder::Desktop: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP));
    case KnownFolder::Templates: return path_or_none(g_get_user_special_dir(G_USER_DIRECTORY_TEMPLATES));
    case KnownFolder::Home: return path_or_none(g_get_home_dir());
    case KnownFolder::LocalData:
    case KnownFolder::RoamingData: return path_or_none(g_get_user_data_dir());
    case KnownFolder::Cache: return path_or_none(g_get_user_cache_dir());
    case KnownFolder::Config: return path_or_none(g_get_user_config_dir());
    case KnownFolder::Fonts: {
      auto data = path_or_none(g_get_user_data_dir());
      if (!data) return std::nullopt;
      return *data / "fonts";
    }
    // Only a real runtime folder counts; GLib's fallback to the cache folder does not.
    case KnownFolder::Runtime: return path_or_none(std::getenv("XDG_RUNTIME_DIR"));
  }
  return std::nullopt;
}

std::filesystem::path GtkPlatform::executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::filesystem::path GtkPlatform::temp_folder() { return g_get_tmp_dir(); }

std::string GtkPlatform::scheme_base(const std::string& scheme, bool /*https*/) {
  // WebKitGTK answers only schemes registered with it, so pages address them as NAME://localhost/.
  return scheme + "://localhost/";
}

std::string GtkPlatform::webview_layer_script() {
  // window.ipc is the web process extension's: a native function defined in every document before any
  // script runs, which hands the text to the shell with the document as the engine knows it, through
  // nothing a page can listen to or replace. No script of the page's world takes part.
  return "// window.ipc: defined by the shell's web process extension\n";
}

std::unique_ptr<Platform> create_platform() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkPlatform>();
}

}  // namespace pellanova::platform::gtk
