#pragma once
// Glob patterns for labels: '*' matches any run of characters (also none), '?' exactly one character,
// every other character itself. A pattern matches the whole text, case-sensitively. Characters are
// Unicode code points of UTF-8 text.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace pellanova::support {

class Glob {
 public:
  static Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  explicit Glob(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;
};

}  // namespace pellanova::support
