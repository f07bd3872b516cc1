/*
 * Turns command results into JSON text, reads postponed request bodies and looks up headers.
 */
#include "runtime/invoke.hpp"

#include <algorithm>
#include <utility>

#include "support/ascii.hpp"
#include "support/json_text.hpp"

namespace pellanova {

std::string answer_json_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::string: {
      // Printable ASCII without quote or backslash is written as it is by the general writer too.
      const auto& text = value.get_ref<const std::string&>();
      auto plain = [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; };
      // One character outside the plain set, such as a quote, newline or non-ASCII byte, leaves
      // the switch and sends the whole string to the general writer, which escapes it.
      if (!std::ranges::all_of(text, plain)) break;
      std::string out;
      out.reserve(text.size() + 2);
      out.push_back('"');
      out.append(text);
      out.push_back('"');
      return out;
    }
    default: break;
  }
  return support::json_text(value);
}

Result<void> take_body(InvokeRequest& request) {
  if (!request.read_body) return {};
  // The reader is one-shot, so it is removed from the request before it runs; a second take_body
  // finds none and returns success without reading.
  auto read = std::exchange(request.read_body, nullptr)();
  if (!read) return std::unexpected(std::move(read.error()));
  request.body = std::move(*read);
  return {};
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : entries) {
    // The first matching entry wins when a name repeats, and the returned view points into
    // entries, so it must not outlive them.
    if (support::equal_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace pellanova
