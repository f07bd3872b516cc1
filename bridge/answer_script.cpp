#include "bridge/answer_script.hpp"

#include "support/json_text.hpp"

namespace pellanova {

namespace {
constexpr std::string_view kRunCallback = "window.__SHELL_INTERNALS__.runCallback(";
// JSON.parse('') expressions of this length or more are not used (2^30 - 2, the engines' string limit).
constexpr std::size_t kMaxExpression = (std::size_t{1} << 30) - 2;
}  // namespace

std::string callback_script(std::uint32_t id, std::string_view expression) {
  std::string script;
  script.reserve(kRunCallback.size() + expression.size() + 16);
  script.append(kRunCallback).append(std::to_string(id)).append(", ").append(expression).push_back(')');
  return script;
}

bool literal_differs_from_json(std::string_view json) {
  // In a script literal a "__proto__" key sets the prototype instead of making an own member, whatever
  // escapes spell the key; JSON.parse keeps it as an own member, as a page reading JSON expects.
  return json.find("__proto__") != std::string_view::npos || json.find("\\u") != std::string_view::npos;
}

std::string answer_expression(std::string_view json) {
  if (json.empty() || (json.front() != '{' && json.front() != '[')) return std::string(json);
  if (json.size() <= kJsonParseThreshold && !literal_differs_from_json(json)) return std::string(json);
  std::string expression;
  expression.reserve(json.size() + json.size() / 16 + 16);
  expression.append("JSON.parse('");
  for (char c : json) {
    if (c == '\\' || c == '\'') expression.push_back('\\');
    expression.push_back(c);
  }
  expression.append("')");
  if (expression.size() >= kMaxExpression) return std::string(json);
  return expression;
}

std::string answer_script(std::uint32_t id, std::string_view json) { return callback_script(id, answer_expression(json)); }

std::string array_buffer_expression(const Bytes& bytes) {
  return "new Uint8Array(" + support::byte_array_json(bytes) + ").buffer";
}

}  // namespace pellanova
