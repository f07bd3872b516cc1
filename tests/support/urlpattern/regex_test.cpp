// The regular expression engine against ECMAScript's `v`-flag semantics (expected values as V8 gives
// them): backtracking priority and captures, lazy and counted repetition, empty iterations, captures
// reset per iteration, `v` class set operations, case folding with `i`, code points; and the
// construction errors: syntax errors as ECMAScript has them, valid expressions this engine does not
// match refused as unsupported.
#include "support/urlpattern/regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fixture/system_libraries.hpp"

namespace pellanova::urlpattern {
namespace {

using namespace std::string_view_literals;
using Expected = std::vector<std::optional<std::string_view>>;
constexpr std::optional<std::string_view> S(std::string_view s) { return s; }

TEST(Regex, MatchesAsEcmaScript) {
  struct Case {
    std::string_view source;
    bool ignore_case;
    std::string_view input;
    bool matches;
    Expected captures;
  };
  const Case cases[] = {
      {"^(a|ab)(c|bcd)(d*)$", false, "abcd", true, {S("abcd"), S("a"), S("bcd"), S("")}},
      {"^(a+?)(a*)$", false, "aaa", true, {S("aaa"), S("a"), S("aa")}},
      {"^(?:(a)|b)*$", false, "ab", true, {S("ab"), std::nullopt}},
      {"^(?:a*)*$", false, "aaa", true, {S("aaa")}},
      {"^(a*)+$", false, "b", false, {}},
      {"^(a*?)+?b$", false, "aab", true, {S("aab"), S("a")}},
      {"^(?:(a)|(b))+$", false, "ab", true, {S("ab"), std::nullopt, S("b")}},
      {"^x{2,3}(x*)$", false, "xxxxx", true, {S("xxxxx"), S("xx")}},
      {"^x{2,3}?(x*)$", false, "xxxxx", true, {S("xxxxx"), S("xxx")}},
      {"^[\\d&&[0-4]]+$", false, "0123", true, {S("0123")}},
      {"^[\\d&&[0-4]]+$", false, "0125", false, {}},
      {"^[[a-z]--[aeiou]]+$", false, "bcd", true, {S("bcd")}},
      {"^[[a-z]--[aeiou]]+$", false, "bad", false, {}},
      {"^[^\\/]+?$", false, "a/b", false, {}},
      {"^(k)$", true, "\xE2" "\x84" "\xAA", true, {S("\xE2" "\x84" "\xAA"), S("\xE2" "\x84" "\xAA")}},
      {"^[\xE2" "\x84" "\xAA" "]$", true, "k", true, {S("k")}},
      {"^[^k]$", true, "K", false, {}},
      {"^\\w$", true, "\xC5" "\xBF", true, {S("\xC5" "\xBF")}},
      {"^\\W$", true, "\xC5" "\xBF", false, {}},
      {"^[A-Z]+$", true, "abc", true, {S("abc")}},
      {"^.$", false, "\xF0" "\x9F" "\x98" "\x80", true, {S("\xF0" "\x9F" "\x98" "\x80")}},
      {"^.$", false, "\x0A", false, {}},
      {"^\\u{1F600}$", false, "\xF0" "\x9F" "\x98" "\x80", true, {S("\xF0" "\x9F" "\x98" "\x80")}},
      {"^\\uD83D\\uDE00$", false, "\xF0" "\x9F" "\x98" "\x80", true, {S("\xF0" "\x9F" "\x98" "\x80")}},
      {"\\bfoo\\b", false, "a foo b", true, {S("foo")}},
      {"\\Bfoo", false, "afoo", true, {S("foo")}},
      {"^(?<x>a)(b)$", false, "ab", true, {S("ab"), S("a"), S("b")}},
      {"^[\\-]$", false, "-", true, {S("-")}},
      {"^\\cJ$", false, "\x0A", true, {S("\x0A")}},
      {"^\\x41\\0$", false, "A\x00"sv, true, {S("A\x00"sv)}},
      {"^[\\s]+$", false, " \x09" "\xC2" "\xA0" "\xEF" "\xBB" "\xBF", true, {S(" \x09" "\xC2" "\xA0" "\xEF" "\xBB" "\xBF")}},
      {"(a)|(b)", false, "xb", true, {S("b"), std::nullopt, S("b")}},
      {"^a{0}$", false, "", true, {S("")}},
      {"^(?:)$", false, "", true, {S("")}},
  };
  // Case folding beyond ASCII is ICU's.
  ::pellanova::testing::UnicodeRows rows;
  for (const Case& c : cases) {
    using ::pellanova::testing::beyond_ascii;
    if (rows.skip(c.ignore_case && (beyond_ascii(c.source) || beyond_ascii(c.input)))) continue;
    auto regex = Regex::compile(c.source, c.ignore_case);
    ASSERT_TRUE(regex) << c.source << ": " << regex.error().message;
    Regex::Captures captures;
    ASSERT_EQ(regex->exec(c.input, &captures), c.matches) << c.source << " on " << c.input;
    if (!c.matches) continue;
    ASSERT_EQ(captures.size(), c.captures.size()) << c.source;
    for (std::size_t i = 0; i < captures.size(); ++i) EXPECT_EQ(captures[i], c.captures[i]) << c.source << " group " << i;
  }
  PELLANOVA_REPORT_SKIPPED_ROWS(rows);
}

TEST(Regex, RefusesWhatEcmaScriptRefusesAndWhatItCannotMatch) {
  for (std::string_view source : {"\\H", "\\m", "(?R)", "a{2,1}", "[a-]", "a**", "{1}", "}", "]", "[a&&&b]", "[a--]", "[(]", "\\-", "(?<1a>x)", "\\2(a)", "\\k<x>", "(?<n>a)(?<n>b)", "x{1", "\\u{110000}", "\\c1", "\\00", "[z-a]", "(?i:a)"}) {
    auto regex = Regex::compile(source, false);
    ASSERT_FALSE(regex) << source;
    EXPECT_EQ(regex.error().kind, RegexError::Kind::Syntax) << source << ": " << regex.error().message;
  }
  // Valid ECMAScript that this engine does not implement: refused, never matched differently.
  for (std::string_view source : {"\\1(a)", "[\\q{abc}]", "(?=a)", "\\p{L}", "(?<=a)b", "(?!a)"}) {
    auto regex = Regex::compile(source, false);
    ASSERT_FALSE(regex) << source;
    EXPECT_EQ(regex.error().kind, RegexError::Kind::Unsupported) << source << ": " << regex.error().message;
  }
}

TEST(Regex, AHopelessBacktrackFailsInsteadOfHanging) {
  // (a*)*b over a long run of a's backtracks exponentially in ECMAScript too; here it gives up.
  auto regex = Regex::compile("^(?:a|a)*b$", false);
  ASSERT_TRUE(regex);
  EXPECT_FALSE(regex->exec(std::string(64, 'a')));
  // A long input by itself is no problem: one greedy step over a million code points.
  auto wildcard = Regex::compile("^\\/(.*)\\/end$", false);
  ASSERT_TRUE(wildcard);
  EXPECT_TRUE(wildcard->exec("/" + std::string(1'000'000, 'x') + "/end"));
}

}  // namespace
}  // namespace pellanova::urlpattern
