#pragma once
// The commands of the program as data, the one place that states them: for each command its catalogue,
// whether pages may call it by default, the arguments that may carry a long array of byte values, and,
// for a command no plugin answers, why not. The permission catalogues and the transport's byte-member
// table are built from it; plugins attach the bodies by name, and start-up fails when a body has no row
// or an answered row no body.
#include <span>
#include <string_view>

namespace pellanova::acl {

// Whether the command's catalogue lets pages call it by default (its "allow-..." permission is in the
// catalogue's default set) or only where a grant names it.
enum class CommandAccess { ByDefault, OnGrant };

struct CommandRow {
  std::string_view catalogue;  // "core:window", "log"
  std::string_view command;    // the short name: "new" of "plugin:image|new"
  CommandAccess access;
  // Top-level arguments that may carry a long array of byte values (kept as bytes by the transport).
  std::span<const std::string_view> byte_members = {};
  // Empty for a command a plugin answers; otherwise why none does (such a call is answered as any call
  // to a missing plugin or command: "plugin tray not found", "Command activity_name not found").
  std::string_view unanswered = {};

  // The plugin pages name in "plugin:<plugin>|<command>": the catalogue without "core:".
  std::string_view plugin() const {
    return catalogue.starts_with("core:") ? catalogue.substr(sizeof("core:") - 1) : catalogue;
  }
};

// Every command of every catalogue, catalogue by catalogue; within one, the commands allowed by default
// come first, in the order of the catalogue's default set.
std::span<const CommandRow> command_table();

// The row of "plugin:<plugin>|<command>", or null.
const CommandRow* find_command(std::string_view plugin, std::string_view command);

}  // namespace pellanova::acl
