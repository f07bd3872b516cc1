/*
 * Looks up command arguments in a JSON body and words the errors for those that cannot be used.
 */
#include "runtime/arguments.hpp"

namespace pellanova {

std::string Arguments::error(std::string_view key, std::string_view inner) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(inner);
  return text;
}

Result<const Json*> Arguments::member(std::string_view key) const {
  const Json* object = std::get_if<Json>(&body_);
  if (object == nullptr) {
    return std::unexpected(error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                          " but the IPC call used a bytes payload"));
  }
  // A JSON body that is no object, such as an array or null, has no members, so every key reads as
  // missing.
  if (!object->is_object()) return static_cast<const Json*>(nullptr);
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

}  // namespace pellanova
