#pragma once
// Argument decoding shared by every command: the one place that writes the argument-error texts
// "invalid args `{key}` for command `{command}`: {inner}".
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "support/result.hpp"

namespace pellanova {

class Arguments {
 public:
  // `command` is the command's own name (for plugin commands the part after "|").
  Arguments(const InvokeBody& body, std::string command) : body_(body), command_(std::move(command)) {}

  // A required member: missing (or a bytes body) is an argument error; a wrong type gives the JSON
  // reader's message as the inner text.
  template <class T>
  Result<T> required(std::string_view key) const {
    auto value = required_value(key);
    if (!value) return std::unexpected(value.error());
    return convert<T>(key, **value);
  }

  // A required member as it is, without a copy (for large arrays a command reads itself).
  Result<const Json*> required_value(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    if (*value == nullptr) return std::unexpected(error(key, "command " + command_ + " missing required key " + std::string(key)));
    return *value;
  }

  // An optional member: missing or null gives nullopt.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto value = member(key);
    if (!value) return std::unexpected(value.error());
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>{};
    auto converted = convert<T>(key, **value);
    if (!converted) return std::unexpected(converted.error());
    return std::optional<T>(std::move(*converted));
  }

  // The whole argument error text for `key` with the given inner text.
  std::string error(std::string_view key, std::string_view inner) const;
  const std::string& command() const { return command_; }

 private:
  // The member under `key` (nullptr when absent), or the bytes-payload error.
  Result<const Json*> member(std::string_view key) const;

  template <class T>
  Result<T> convert(std::string_view key, const Json& value) const {
    try {
      return value.get<T>();
    } catch (const Json::exception& e) {
      return std::unexpected(error(key, e.what()));
    }
  }

  const InvokeBody& body_;
  std::string command_;
};

}  // namespace pellanova
