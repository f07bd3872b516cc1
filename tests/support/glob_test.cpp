/*
 * Runs a table of pattern and text pairs through Glob::compile and matches, covering literals, '*'
 * and '?'. Every pattern in the table must compile, and the compiled glob must still return its
 * source text.
 */
#include <gtest/gtest.h>

#include "support/glob.hpp"

namespace pellanova::support {
namespace {

TEST(GlobTest, MatchesWholeTextCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // '*' may stand for nothing, so "win-*" takes "win-" but not "win", which lacks the dash. '?'
  // needs exactly one character, and an empty pattern matches only an empty text.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},     // whole text, not a prefix
      {"main", "xmain", false},
      {"*", "", true},
      {"*", "any/thing:at_all", true},
      {"win-*", "win-", true},
      {"win-*", "win-42", true},
      {"win-*", "win", false},
      {"*-log", "a-b-log", true},    // '*' must backtrack past the first '-'
      {"*-log", "a-b-lo", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "", false},
      {"?", "x", true},
      {"?", "xy", false},
      {"??", "\xC3\xA9t", true},     // '?' is one character, also when it takes two bytes ("ét")
      {"?t", "\xE6\x97\xA5t", true}, // three-byte character
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    const auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.matches) << "pattern \"" << c.pattern << "\" text \"" << c.text << '"';
    EXPECT_EQ(glob->pattern(), c.pattern);
  }
}

}  // namespace
}  // namespace pellanova::support
