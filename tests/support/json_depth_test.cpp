/*
 * Checks that json_depth_error finds the first bracket or brace nested deeper than the limit and
 * reports its line and column, both counted from 1, or returns nothing.
 */
#include "support/json_depth.hpp"

#include <gtest/gtest.h>

namespace pellanova::support {
namespace {

TEST(JsonDepth, CountsNestingOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"[[1]]", 2, std::nullopt},
      {"[[[1]]]", 2, "recursion limit exceeded at line 1 column 3"},
      {"{\"a\":{\"b\":[]}}", 3, std::nullopt},
      {"{\"a\":\n {\"b\":[[]]}}", 3, "recursion limit exceeded at line 2 column 8"},
      {"[\"[[[[\", \"\\\"[[[\"]", 1, std::nullopt},  // brackets in strings, an escaped quote
      {"]]]][[", 2, std::nullopt},                    // not JSON: closers before openers do not go below zero
      {std::string(100000, '[') , kJsonDepthLimit, "recursion limit exceeded at line 1 column 129"},
      {std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']'), kJsonDepthLimit, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_error(c.text, c.limit), c.error) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace pellanova::support
