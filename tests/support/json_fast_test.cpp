#include "support/json_fast.hpp"

#include <gtest/gtest.h>

namespace pellanova::support {
namespace {

// Every text the fast reader accepts gives exactly the general reader's value, member order and
// number kinds (unsigned, signed) included.
TEST(JsonFast, AcceptedTextsReadAsTheGeneralReaderReadsThem) {
  const char* texts[] = {
      "{}", "[]", " { \"a\" : [1, 2 ,3] , \"b\":{\"c\":null,\"d\":true,\"e\":false} } ",
      "{\"z\":1,\"a\":2}", "[0,255,-1,-9223372036854775,123456789012345678]", "\"plain text\"", "[[],[[]],{}]",
      "{\"rgba\":[1,2,3,4],\"width\":1,\"height\":1}", "[1,\n2,\t3]", "7", "-0",
  };
  for (const char* text : texts) {
    auto fast = read_json_fast(text);
    ASSERT_TRUE(fast.has_value()) << text;
    const Json general = Json::parse(text);
    EXPECT_EQ(fast->dump(), general.dump()) << text;
    EXPECT_EQ(*fast, general) << text;
    if (general.is_array() && !general.empty()) {
      EXPECT_EQ((*fast)[0].type(), general[0].type()) << text;
    }
  }
}

// Outside its shape, and for anything malformed, it declines so the general reader decides.
TEST(JsonFast, DeclinesWhatItDoesNotHandle) {
  const char* texts[] = {
      "", "[1,]", "[1 2]", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":1,\"a\":2}", "[1.5]", "[1e3]", "[01]",
      "\"esc\\n\"", "\"caf\xc3\xa9\"", "[1]x", "tru", "nul", "[", "{", "{1:2}", "1234567890123456789",
      "\xef\xbb\xbf{}", "-",
  };
  for (const char* text : texts) EXPECT_FALSE(read_json_fast(text).has_value()) << text;
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_FALSE(read_json_fast(deep).has_value());
}

}  // namespace
}  // namespace pellanova::support
