/*
 * Holds the command rows as constant data and answers two questions about them: the whole list,
 * and the row for one plugin and command pair. The catalogue builder walks the list from top to
 * bottom, so row order carries over into the default sets, and from there the grant expansion
 * turns rows into access rules. Access and availability are separate columns: a row may be allowed
 * by default and still have no plugin to answer it. Nothing here changes at run time, so the data
 * can be read from any thread without a lock.
 */
#include "acl/command_table.hpp"

#include <algorithm>

namespace pellanova::acl {

namespace {

using enum CommandAccess;

// A row stores a span, which is just a pointer and a length, so the names need an array that lives
// as long as the table. A further byte argument of the same command would go into this array, and
// the row would pick up the new length by itself.
constexpr std::string_view kImageNewBytes[] = {"rgba"};

// Shared by all twelve core:tray rows. A non-empty text in this column is what marks a row as
// unanswered, so these constants must not be made empty. The tray rows stay in the table because
// core:default refers to "core:tray:default", and a reference to a catalogue that does not exist
// makes the grant expansion fail.
constexpr std::string_view kNoTray = "the program shows no tray icon, so it has no tray plugin";
// Used by the single row of the "log" catalogue. That row is marked ByDefault, but the default set
// of "core" does not list "log:default", so the program's grant yields no access rule for
// "plugin:log|log".
constexpr std::string_view kNoLog = "page logging is a plugin this program does not contain";
// Covers register_listener and remove_listener only; the other core:app rows have no reason text
// and therefore need a plugin that answers them.
constexpr std::string_view kAppListeners = "application listeners belong to another platform's application object";
// The reason concerns the one command activity_name. Its row is still ByDefault, so the permission
// "allow-activity-name" exists and is part of the window catalogue's default set.
constexpr std::string_view kActivities = "activities are another platform's notion";
constexpr std::string_view kScenes = "scenes are another platform's notion";
// Applies to set_badge_label but not to set_badge_count, which is an answered row. The row is
// OnGrant, so its allow permission exists in the catalogue without being in the default set.
constexpr std::string_view kBadgeLabel = "a badge label has no place on this platform's windows";
// The toggle is allowed by default, so under the program's grant a local page in window "main"
// passes the access check for it; this text then records why no plugin takes the call.
constexpr std::string_view kDevtools = "the developer tools are not built in";
// Belongs to create_webview; create_webview_window is a separate, answered row. As create_webview
// is OnGrant and the program's grant names core:default alone, the access check already refuses
// it.
constexpr std::string_view kExtraWebViews = "extra web views in a window are not part of this build";

// Marking a row ByDefault in a catalogue that "core" includes gives local pages in window "main"
// the command, with no other edit; OnGrant leaves it to a grant that names it. Keep the order of
// the ByDefault rows, since it becomes the member order of the default set, while the full command
// list is sorted afterwards. The columns are positional: an unanswered row writes {} for its byte
// members so that the reason lands in the fifth field, and a row that stops after the access value
// has both fields empty.
constexpr CommandRow kCommands[] = {
    // core:app
    {"core:app", "version", ByDefault},
    {"core:app", "name", ByDefault},
    {"core:app", "shell_version", ByDefault},
    {"core:app", "identifier", ByDefault},
    {"core:app", "bundle_type", ByDefault},
    {"core:app", "register_listener", ByDefault, {}, kAppListeners},
    {"core:app", "remove_listener", ByDefault, {}, kAppListeners},
    {"core:app", "supports_multiple_windows", ByDefault},
    {"core:app", "app_hide", OnGrant},
    {"core:app", "app_show", OnGrant},
    {"core:app", "default_window_icon", OnGrant},
    {"core:app", "fetch_data_store_identifiers", OnGrant},
    {"core:app", "remove_data_store", OnGrant},
    {"core:app", "set_app_theme", OnGrant},
    {"core:app", "set_dock_visibility", OnGrant},
    // core:event
    {"core:event", "listen", ByDefault},
    {"core:event", "unlisten", ByDefault},
    {"core:event", "emit", ByDefault},
    {"core:event", "emit_to", ByDefault},
    // core:image
    {"core:image", "new", ByDefault, kImageNewBytes},
    {"core:image", "from_bytes", ByDefault},
    {"core:image", "from_path", ByDefault},
    {"core:image", "rgba", ByDefault},
    {"core:image", "size", ByDefault},
    // core:menu
    {"core:menu", "new", ByDefault},
    {"core:menu", "append", ByDefault},
    {"core:menu", "prepend", ByDefault},
    {"core:menu", "insert", ByDefault},
    {"core:menu", "remove", ByDefault},
    {"core:menu", "remove_at", ByDefault},
    {"core:menu", "items", ByDefault},
    {"core:menu", "get", ByDefault},
    {"core:menu", "popup", ByDefault},
    {"core:menu", "create_default", ByDefault},
    {"core:menu", "set_as_app_menu", ByDefault},
    {"core:menu", "set_as_window_menu", ByDefault},
    {"core:menu", "text", ByDefault},
    {"core:menu", "set_text", ByDefault},
    {"core:menu", "is_enabled", ByDefault},
    {"core:menu", "set_enabled", ByDefault},
    {"core:menu", "set_accelerator", ByDefault},
    {"core:menu", "set_as_windows_menu_for_nsapp", ByDefault},
    {"core:menu", "set_as_help_menu_for_nsapp", ByDefault},
    {"core:menu", "is_checked", ByDefault},
    {"core:menu", "set_checked", ByDefault},
    {"core:menu", "set_icon", ByDefault},
    // core:path
    {"core:path", "resolve_directory", ByDefault},
    {"core:path", "resolve", ByDefault},
    {"core:path", "normalize", ByDefault},
    {"core:path", "join", ByDefault},
    {"core:path", "dirname", ByDefault},
    {"core:path", "extname", ByDefault},
    {"core:path", "basename", ByDefault},
    {"core:path", "is_absolute", ByDefault},
    // core:resources
    {"core:resources", "close", ByDefault},
    // core:tray
    {"core:tray", "new", ByDefault, {}, kNoTray},
    {"core:tray", "get_by_id", ByDefault, {}, kNoTray},
    {"core:tray", "remove_by_id", ByDefault, {}, kNoTray},
    {"core:tray", "set_icon", ByDefault, {}, kNoTray},
    {"core:tray", "set_menu", ByDefault, {}, kNoTray},
    {"core:tray", "set_tooltip", ByDefault, {}, kNoTray},
    {"core:tray", "set_title", ByDefault, {}, kNoTray},
    {"core:tray", "set_visible", ByDefault, {}, kNoTray},
    {"core:tray", "set_temp_dir_path", ByDefault, {}, kNoTray},
    {"core:tray", "set_icon_as_template", ByDefault, {}, kNoTray},
    {"core:tray", "set_icon_with_as_template", ByDefault, {}, kNoTray},
    {"core:tray", "set_show_menu_on_left_click", ByDefault, {}, kNoTray},
    // core:webview
    {"core:webview", "get_all_webviews", ByDefault},
    {"core:webview", "webview_position", ByDefault},
    {"core:webview", "webview_size", ByDefault},
    {"core:webview", "internal_toggle_devtools", ByDefault, {}, kDevtools},
    {"core:webview", "clear_all_browsing_data", OnGrant},
    {"core:webview", "create_webview", OnGrant, {}, kExtraWebViews},
    {"core:webview", "create_webview_window", OnGrant},
    {"core:webview", "print", OnGrant},
    {"core:webview", "reparent", OnGrant},
    {"core:webview", "set_webview_auto_resize", OnGrant},
    {"core:webview", "set_webview_background_color", OnGrant},
    {"core:webview", "set_webview_focus", OnGrant},
    {"core:webview", "set_webview_position", OnGrant},
    {"core:webview", "set_webview_size", OnGrant},
    {"core:webview", "set_webview_zoom", OnGrant},
    {"core:webview", "webview_close", OnGrant},
    {"core:webview", "webview_hide", OnGrant},
    {"core:webview", "webview_show", OnGrant},
    // core:window
    {"core:window", "get_all_windows", ByDefault},
    {"core:window", "scale_factor", ByDefault},
    {"core:window", "inner_position", ByDefault},
    {"core:window", "outer_position", ByDefault},
    {"core:window", "inner_size", ByDefault},
    {"core:window", "outer_size", ByDefault},
    {"core:window", "is_fullscreen", ByDefault},
    {"core:window", "is_minimized", ByDefault},
    {"core:window", "is_maximized", ByDefault},
    {"core:window", "is_focused", ByDefault},
    {"core:window", "is_decorated", ByDefault},
    {"core:window", "is_resizable", ByDefault},
    {"core:window", "is_maximizable", ByDefault},
    {"core:window", "is_minimizable", ByDefault},
    {"core:window", "is_closable", ByDefault},
    {"core:window", "is_visible", ByDefault},
    {"core:window", "is_enabled", ByDefault},
    {"core:window", "title", ByDefault},
    {"core:window", "current_monitor", ByDefault},
    {"core:window", "primary_monitor", ByDefault},
    {"core:window", "monitor_from_point", ByDefault},
    {"core:window", "available_monitors", ByDefault},
    {"core:window", "cursor_position", ByDefault},
    {"core:window", "theme", ByDefault},
    {"core:window", "is_always_on_top", ByDefault},
    {"core:window", "activity_name", ByDefault, {}, kActivities},
    {"core:window", "scene_identifier", ByDefault, {}, kScenes},
    {"core:window", "internal_toggle_maximize", ByDefault},
    {"core:window", "center", OnGrant},
    {"core:window", "close", OnGrant},
    {"core:window", "create", OnGrant},
    {"core:window", "destroy", OnGrant},
    {"core:window", "hide", OnGrant},
    {"core:window", "maximize", OnGrant},
    {"core:window", "minimize", OnGrant},
    {"core:window", "request_user_attention", OnGrant},
    {"core:window", "set_always_on_bottom", OnGrant},
    {"core:window", "set_always_on_top", OnGrant},
    {"core:window", "set_background_color", OnGrant},
    {"core:window", "set_badge_count", OnGrant},
    {"core:window", "set_badge_label", OnGrant, {}, kBadgeLabel},
    {"core:window", "set_closable", OnGrant},
    {"core:window", "set_content_protected", OnGrant},
    {"core:window", "set_cursor_grab", OnGrant},
    {"core:window", "set_cursor_icon", OnGrant},
    {"core:window", "set_cursor_position", OnGrant},
    {"core:window", "set_cursor_visible", OnGrant},
    {"core:window", "set_decorations", OnGrant},
    {"core:window", "set_effects", OnGrant},
    {"core:window", "set_enabled", OnGrant},
    {"core:window", "set_focus", OnGrant},
    {"core:window", "set_focusable", OnGrant},
    {"core:window", "set_fullscreen", OnGrant},
    {"core:window", "set_icon", OnGrant},
    {"core:window", "set_ignore_cursor_events", OnGrant},
    {"core:window", "set_max_size", OnGrant},
    {"core:window", "set_maximizable", OnGrant},
    {"core:window", "set_min_size", OnGrant},
    {"core:window", "set_minimizable", OnGrant},
    {"core:window", "set_overlay_icon", OnGrant},
    {"core:window", "set_position", OnGrant},
    {"core:window", "set_progress_bar", OnGrant},
    {"core:window", "set_resizable", OnGrant},
    {"core:window", "set_shadow", OnGrant},
    {"core:window", "set_simple_fullscreen", OnGrant},
    {"core:window", "set_size", OnGrant},
    {"core:window", "set_size_constraints", OnGrant},
    {"core:window", "set_skip_taskbar", OnGrant},
    {"core:window", "set_theme", OnGrant},
    {"core:window", "set_title", OnGrant},
    {"core:window", "set_title_bar_style", OnGrant},
    {"core:window", "set_visible_on_all_workspaces", OnGrant},
    {"core:window", "show", OnGrant},
    {"core:window", "start_dragging", OnGrant},
    {"core:window", "start_resize_dragging", OnGrant},
    {"core:window", "toggle_maximize", OnGrant},
    {"core:window", "unmaximize", OnGrant},
    {"core:window", "unminimize", OnGrant},
    // log
    {"log", "log", ByDefault, {}, kNoLog},
};

}  // namespace

// The array has static storage, so the span and pointers to its rows stay valid for the whole run.
// The span takes its length from the array, and a new row needs no count to be updated.
std::span<const CommandRow> command_table() { return kCommands; }

// A row that is found may still be unanswered: ("tray", "new") yields a row with a reason text, so
// a caller must look at that field before it expects a body. The plugin is given without "core:",
// as pages write it; passing "core:window" finds nothing. The search is linear over the table.
const CommandRow* find_command(std::string_view plugin, std::string_view command) {
  // Both parts must match, because short names repeat across catalogues: "new" occurs in
  // core:image, core:menu and core:tray, and "close" in core:resources and core:window.
  const auto found = std::ranges::find_if(
      kCommands, [&](const CommandRow& row) { return row.command == command && row.plugin() == plugin; });
  // The end test has to come before the dereference, as the end iterator refers to no row. The
  // address returned is that of the table's own element, not of a copy, and the caller does not
  // own it.
  return found == std::end(kCommands) ? nullptr : &*found;
}

}  // namespace pellanova::acl
