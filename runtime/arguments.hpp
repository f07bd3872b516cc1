#pragma once
// Argument decoding shared by every command: the one place that writes the argument-error texts
// "invalid args `{key}` for command `{command}`: {inner}".
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/invoke.hpp"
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
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      // The JSON reader would wrap a negative or too large number, and a float outside the type's range
      // converts with undefined behaviour: a page's number must fit.
      if (value.is_number() && !fits<T>(value)) {
        return std::unexpected(error(key, "invalid value: " + value.dump() + ", expected " + integer_name<T>()));
      }
    }
    try {
      return value.get<T>();
    } catch (const Json::exception& e) {
      return std::unexpected(error(key, e.what()));
    }
  }

  template <class T>
  static bool fits(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<T>::max()};
    if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) return number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max();
      else return number >= 0 && static_cast<std::uint64_t>(number) <= std::uint64_t{std::numeric_limits<T>::max()};
    }
    // A float: its integral part must lie in the type's range (2^bits is exact as a double).
    const double number = std::trunc(value.get<double>());
    const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    return std::isfinite(number) && number < limit && (std::is_signed_v<T> ? number >= -limit : number >= 0);
  }

  template <class T>
  static std::string integer_name() {
    return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  }

  const InvokeBody& body_;
  std::string command_;
};

}  // namespace pellanova
