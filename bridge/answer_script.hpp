#pragma once
// Answer scripts: the text the shell evaluates in a page to run a page callback with a value.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/invoke.hpp"

namespace pellanova {

// Above this many bytes an object or array answer is wrapped in a JSON.parse call.
inline constexpr std::size_t kJsonParseThreshold = 10240;

// "window.__SHELL_INTERNALS__.runCallback(<id>, <expression>)".
std::string callback_script(std::uint32_t id, std::string_view expression);

// Whether JSON text, written into a script as a literal, could give another value than JSON.parse gives
// (a "__proto__" key, possibly spelt with escapes).
bool literal_differs_from_json(std::string_view json);

// The value expression of JSON text `json`: the text itself, or, for an object or array above 10240 bytes
// or one whose literal would differ from its JSON value, JSON.parse('...') with every backslash and
// apostrophe escaped. Every JSON text the shell puts into a page (answers, channel messages, event
// payloads) goes through here, so the page gets the same value whatever its size.
std::string answer_expression(std::string_view json);
std::string answer_script(std::uint32_t id, std::string_view json);

// The expression "new Uint8Array([..]).buffer" of the byte values.
std::string array_buffer_expression(const Bytes& bytes);

}  // namespace pellanova
