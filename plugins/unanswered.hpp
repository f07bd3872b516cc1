#pragma once
// The commands that the permission catalogues name and that no plugin of this program answers, on purpose,
// each with the reason. A call to one of them that the access check lets through is answered as any call
// to a missing plugin or command: "plugin tray not found", "Command activity_name not found".
#include <span>
#include <string_view>

namespace pellanova {

struct UnansweredCommand {
  std::string_view plugin;   // "tray", as pages name it in "plugin:tray|new"
  std::string_view command;  // the short command; empty: every command of a plugin that does not exist
  std::string_view reason;
};

std::span<const UnansweredCommand> unanswered_commands();

}  // namespace pellanova
