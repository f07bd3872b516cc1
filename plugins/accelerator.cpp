/*
 * Turns a shortcut text such as "ctrl + shift + k" into a set of modifier bits and one canonical
 * key name. The text is cut at its plus signs, and each trimmed token is tried first as a modifier
 * and then as a main key, both without regard to case. Modifiers may come in any order, but the
 * main key must be the last token. The first token that breaks a rule ends the parse with an error
 * that quotes the text.
 */
#include "plugins/accelerator.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace pellanova {

namespace {

// Returns a view into the caller's characters, so a token is valid only as long as the accelerator
// text is.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::uint8_t> modifier(std::string_view token) {
  // Several spellings share one bit, so "Cmd+K" and "Super+K" compare equal although their texts
  // differ.
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 15> names{{
      {"SHIFT", Accelerator::Shift},
      {"CONTROL", Accelerator::Control},
      {"CTRL", Accelerator::Control},
      {"ALT", Accelerator::Alt},
      {"OPTION", Accelerator::Alt},
      {"SUPER", Accelerator::Super},
      {"META", Accelerator::Super},
      {"CMD", Accelerator::Super},
      {"COMMAND", Accelerator::Super},
      // "Command or Control" is Control on the platforms this shell runs on.
      {"COMMANDORCONTROL", Accelerator::Control},
      {"COMMANDORCTRL", Accelerator::Control},
      {"CMDORCTRL", Accelerator::Control},
      {"CMDORCONTROL", Accelerator::Control},
      {"CONTROLORCOMMAND", Accelerator::Control},
      {"CTRLORCMD", Accelerator::Control},
  }};
  const std::string name = upper(token);
  for (const auto& [spelling, bit] : names) {
    if (name == spelling) return bit;
  }
  return std::nullopt;
}

// The canonical spelling of a main key, or nothing when the token names no key.
std::optional<std::string> main_key(std::string_view token) {
  // Single characters are settled here and do not reach the name table. A plus sign is not
  // accepted because it separates tokens, so that key has to be spelled "Plus".
  if (token.size() == 1) {
    const char c = token.front();
    if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::string_view(",.-=;'/\\[]`").find(c) != std::string_view::npos) return std::string(1, c);
    return std::nullopt;
  }
  const std::string name = upper(token);
  // A name of two or three characters starting with F can only be a function key: "f12" gives 1,
  // then 1 * 10 + 2 = 12, and "F12" comes back. "F01" becomes "F1", while "F0", "F25" and "Fn"
  // name no key.
  if (name.size() <= 3 && name.front() == 'F') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 31> names{{
      {"SPACE", "Space"},         {"TAB", "Tab"},           {"ENTER", "Enter"},
      {"RETURN", "Enter"},        {"ESCAPE", "Escape"},     {"ESC", "Escape"},
      {"BACKSPACE", "Backspace"}, {"DELETE", "Delete"},     {"DEL", "Delete"},
      {"INSERT", "Insert"},       {"HOME", "Home"},         {"END", "End"},
      {"PAGEUP", "PageUp"},       {"PAGEDOWN", "PageDown"}, {"UP", "Up"},
      {"DOWN", "Down"},           {"LEFT", "Left"},         {"RIGHT", "Right"},
      {"ARROWUP", "Up"},          {"ARROWDOWN", "Down"},    {"ARROWLEFT", "Left"},
      {"ARROWRIGHT", "Right"},    {"PLUS", "Plus"},         {"MINUS", "-"},
      {"COMMA", ","},             {"PERIOD", "."},          {"EQUAL", "="},
      {"SEMICOLON", ";"},         {"SLASH", "/"},           {"BACKSLASH", "\\"},
      {"PRINTSCREEN", "PrintScreen"},
  }};
  for (const auto& [spelling, canonical] : names) {
    if (name == spelling) return std::string(canonical);
  }
  return std::nullopt;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text).append("\"");
  return out;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  accelerator.text = std::string(text);
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // "Shift + K" gives "Shift" and "K". A text without a plus sign gives one token, and an empty
    // text one empty token.
    tokens.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string order_error = "Invalid accelerator format: " + quoted(text) +
                                  ", an accelerator should have the modifiers first and only one main key, "
                                  "for example: \"Shift + Alt + K\"";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    // Catches an empty text, a leading or trailing plus and two in a row. It also guarantees
    // main_key a token with a first character to read.
    if (token.empty()) return failure("Unexpected empty token while parsing accelerator " + quoted(text));
    const bool last = i + 1 == tokens.size();
    if (auto bit = modifier(token)) {
      if (last) return failure(order_error);  // no main key after the modifiers
      accelerator.modifiers |= *bit;
      continue;
    }
    auto key = main_key(token);
    // An unknown word is reported before its place is judged: "Shift+Foo+K" fails on "Foo" here,
    // while "Shift+K+L" gets the order error at "K".
    if (!key) return failure("Couldn't recognize " + quoted(token) + " as a valid key in accelerator " + quoted(text));
    if (!last) return failure(order_error);  // a main key before a modifier, or a second main key
    accelerator.key = std::move(*key);
  }
  return accelerator;
}

}  // namespace pellanova
