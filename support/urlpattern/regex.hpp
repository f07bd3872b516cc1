#pragma once
// The regular expressions of URL patterns: ECMAScript regular expressions with the `v` flag (and `i`
// for ignoreCase), read by ECMAScript's grammar and matched with its backtracking semantics, over
// code points. What this engine does not implement (lookaround, backreferences, named groups,
// property escapes, class strings) is refused when the expression is compiled, never matched
// differently; syntax errors are refused as ECMAScript refuses them. DESIGN.md lists the differences.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace pellanova::urlpattern {

struct RegexError {
  enum class Kind {
    Syntax,       // ECMAScript refuses this expression too
    Unsupported,  // valid ECMAScript that this engine does not match
  };
  Kind kind;
  std::string message;
};

class Regex {
 public:
  Regex() = default;  // matches nothing until assigned a compiled expression
  // Compiles `source` (UTF-8) as with the flags "v" or "vi".
  static std::expected<Regex, RegexError> compile(std::string_view source, bool ignore_case);

  // The captures of one match: [0] is the whole match, [n] the n-th group (nullopt when it took no
  // part), as byte ranges of the input.
  using Captures = std::vector<std::optional<std::string_view>>;

  // Searches `input` (UTF-8) from its start, as RegExpBuiltinExec with lastIndex 0. Gives false
  // when there is no match, and also when the match would take more than `step_limit` backtracking
  // steps (an expression and input whose matching time explodes fail instead of hanging).
  bool exec(std::string_view input, Captures* captures = nullptr) const;
  bool compiled() const { return program_ != nullptr; }

  std::size_t group_count() const;

  static constexpr std::uint64_t step_limit = 10'000'000;

  struct Program;

 private:
  explicit Regex(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
  std::shared_ptr<const Program> program_;
};

}  // namespace pellanova::urlpattern
