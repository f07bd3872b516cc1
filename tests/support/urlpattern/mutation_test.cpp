// Mutated inputs (bytes inserted, removed and replaced in the web-platform-tests patterns and URLs,
// pattern syntax and ill-formed UTF-8 among them) never crash the readers (run under the sanitizer
// preset): the constructor string parser, the pattern string parser, the regular expression reader
// and the matcher. What constructs is stable: its own component pattern strings construct again and
// give the same strings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/urlpattern/regex.hpp"
#include "tests/support/urlpattern/test_data.hpp"

namespace pellanova::urlpattern {
namespace {

// Strings of the data file's patterns and inputs: pattern strings, init members, URLs.
std::vector<std::string> seeds() {
  std::vector<std::string> out;
  const Json data = testing::load_data(testing::repository_data_path());
  // A lambda cannot name itself, so it gets itself as `self` to recurse. Iterating an object gives
  // its values, so member names are not collected; numbers, booleans and nulls are dropped.
  auto collect = [&](const Json& value, auto& self) -> void {
    if (value.is_string()) out.push_back(value.get<std::string>());
    else if (value.is_array() || value.is_object())
      for (const Json& v : value) self(v, self);
  };
  for (const Json& entry : data) {
    if (!entry.is_object()) continue;
    if (entry.contains("pattern")) collect(entry["pattern"], collect);
    if (entry.contains("inputs")) collect(entry["inputs"], collect);
  }
  return out;
}

std::string mutate(std::string text, std::mt19937& random) {
  static const std::string pieces[] = {"(", ")", "{", "}", ":", "*", "?", "+", "\\", "[", "]", "/", "#", "@", "%",
                                       ".", "|", "^", "$", "-", "&&", "--", "(?:", "(?<n>", "\xC3", "\xFF", "\xE2\x82",
                                       "\xF0\x9F\x98\x80", "\t", " ", "\x00", "{2,1}", "\\d", "[^", "\\u{110000}"};
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the size: for "abc" it is 0 to 3. At 3 an insertion appends, while
    // the other two edits have no byte to work on and do nothing, hence their bounds checks.
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 3) {
      case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
      case 1:
        // erase stops at the end of the text: removing 3 bytes at position 2 of "abc" takes only
        // the "c".
        if (!text.empty() && at < text.size()) text.erase(at, 1 + random() % 3);
        break;
      default:
        if (at < text.size()) text[at] = static_cast<char>(random() % 256);
        break;
    }
  }
  return text;
}

TEST(UrlPatternMutations, NeverCrashAndConstructStably) {
  const auto strings = seeds();
  ASSERT_FALSE(strings.empty());
  // A fixed seed, drawn from in a fixed order, repeats the same inputs on each run over the same
  // data, so a failure can be reproduced. Adding or moving a draw changes all later inputs.
  std::mt19937 random(7);
  int constructed = 0;
  for (int round = 0; round < 4; ++round) {
    for (const std::string& seed : strings) {
      const std::string text = mutate(seed, random);
      const std::string url = mutate(strings[random() % strings.size()], random);
      Init init;
      init.components[random() % kComponents] = text;
      if (random() % 4 == 0) init.base_url = url;
      // Three ways in for the same mutated text: as a constructor string with a base URL, as one
      // random component of an Init, and behind a valid scheme. The first two get opposite option
      // values, which swap each round.
      for (auto pattern : {UrlPattern::create(text, url, {round % 2 == 1}), UrlPattern::create(init, {round % 2 == 0}),
                           UrlPattern::create("https://" + text)}) {
        if (!pattern) {
          EXPECT_FALSE(pattern.error().empty());
          continue;
        }
        ++constructed;
        (void)pattern->test(url);
        (void)pattern->exec(url, text);
        (void)pattern->exec(init);
        // The round trip sets every component and no base URL, so nothing but the pattern's own
        // strings decides the result.
        Init own;
        for (std::size_t i = 0; i < kComponents; ++i) own.components[i] = pattern->pattern(static_cast<Component>(i));
        const auto again = UrlPattern::create(own);
        ASSERT_TRUE(again) << text << ": " << again.error();
        for (std::size_t i = 0; i < kComponents; ++i)
          EXPECT_EQ(again->pattern(static_cast<Component>(i)), pattern->pattern(static_cast<Component>(i))) << text;
      }
    }
  }
  RecordProperty("constructed", constructed);
  // Rejected mutations skip the checks above, so without this floor the test would pass even if
  // nothing constructed.
  EXPECT_GT(constructed, 100);
}

TEST(RegexMutations, NeverCrash) {
  const std::vector<std::string> sources = {
      "^(?:\\/books\\/([^\\/]+?))$", "^(.*)\\.example\\.com$", "[[a-z]--[aeiou]]+", "[\\d&&[0-5]]{2,3}?", "(a|ab)(c|bcd)(d*)",
      "\\u{1F600}|\\uD83D\\uDE00", "(?:a*)*b", "[^\\s\\S]|\\bfoo\\B", "x{0,2}y{3,}z{4}", "(?<name>a)\\k<name>"};
  const std::vector<std::string> inputs = {"", "a", "/books/12", "sub.example.com", "aab", "abcd", "\xF0\x9F\x98\x80",
                                           "foo bar", "xxyyyzzzz", "\xFF\xFE"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string source = mutate(sources[random() % sources.size()], random);
    auto regex = Regex::compile(source, random() % 2 == 0);
    if (!regex) {
      EXPECT_FALSE(regex.error().message.empty());
      continue;
    }
    // Shared by all inputs, so the size check also catches entries left from an earlier match. A
    // pattern with three groups must give 4 entries.
    Regex::Captures captures;
    for (const std::string& input : inputs) {
      if (!regex->exec(input, &captures)) continue;
      ASSERT_EQ(captures.size(), regex->group_count() + 1);
      for (const auto& c : captures) {
        if (!c) continue;
        // A capture must be a view into the input itself, not into a copy. An empty one at the
        // very end is allowed, as its start equals the input's end.
        EXPECT_TRUE(c->data() >= input.data() && c->data() + c->size() <= input.data() + input.size());
      }
    }
  }
}

}  // namespace
}  // namespace pellanova::urlpattern
