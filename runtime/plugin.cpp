/*
 * Turns a command body's outcome into the call's answer and fills a plugin's command map.
 */
#include "runtime/plugin.hpp"

#include <stdexcept>

namespace pellanova {

void Command::run(Invocation& invocation) const {
  Result<Reply> reply = body(invocation);
  if (!reply) return invocation.reject(std::move(reply.error()));
  if (!reply->is_later()) invocation.respond(std::move(reply->answer()));
}

void Plugin::add(Command command) {
  // Copied before the move below, since the key and the error text need it.
  std::string command_name = command.name;
  if (!commands.emplace(command_name, std::move(command)).second) {
    throw std::logic_error("command " + name + "|" + command_name + " declared twice");
  }
}

}  // namespace pellanova
