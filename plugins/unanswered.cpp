/*
 * Holds a fixed list of commands left without a handler and gives callers a read-only view of it.
 */
#include "plugins/unanswered.hpp"

#include <array>

namespace pellanova {

namespace {

// The size must match the rows: a row too many does not compile, a row too few leaves a blank
// entry at the end.
constexpr std::array<UnansweredCommand, 9> kUnanswered{{
    {"tray", "", "the program shows no tray icon, so it has no tray plugin"},
    {"log", "", "page logging is a plugin this program does not contain"},
    {"app", "register_listener", "application listeners belong to another platform's application object"},
    {"app", "remove_listener", "application listeners belong to another platform's application object"},
    {"window", "activity_name", "activities are another platform's notion"},
    {"window", "scene_identifier", "scenes are another platform's notion"},
    {"window", "set_badge_label", "a badge label has no place on this platform's windows"},
    {"webview", "internal_toggle_devtools", "the developer tools are not built in"},
    {"webview", "create_webview", "extra web views in a window are not part of this build"},
}};

}  // namespace

// The span points into static storage, so it stays valid for the whole run.
std::span<const UnansweredCommand> unanswered_commands() { return kUnanswered; }

}  // namespace pellanova
