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

// Named members of the top-level object that hold plain byte arrays become binary values of those
// bytes; any other value of theirs, and every other member, reads as before.
TEST(JsonFast, NamedMembersWithPlainByteArraysBecomeBytes) {
  static constexpr std::string_view members[] = {"rgba"};
  const auto read = read_json_fast(R"({"rgba":[0, 7,255 ,10],"other":[1,2],"inner":{"rgba":[1]}})", members);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ((*read)["rgba"], Json::binary({0, 7, 255, 10}));
  EXPECT_EQ((*read)["other"], Json::parse("[1,2]"));
  EXPECT_EQ((*read)["inner"], Json::parse(R"({"rgba":[1]})"));
  for (const char* text : {R"({"rgba":[]})", R"({"rgba":[256]})", R"({"rgba":[1,-1]})", R"({"rgba":[[1]]})",
                           R"({"rgba":"x"})", R"({"rgba":[1,"2"]})"}) {
    const auto value = read_json_fast(text, members);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(*value, Json::parse(text)) << text;
  }
  for (const char* text : {R"({"rgba":[1,2,]})", R"({"rgba":[01]})", R"({"rgba":[1,2.5]})", R"({"rgba":[1 2]})"}) {
    EXPECT_FALSE(read_json_fast(text, members).has_value()) << text;
  }
  // A member of the object held by a top-level member.
  static constexpr std::string_view nested[] = {"payload/rgba"};
  const auto record = read_json_fast(
      R"({"rgba":[1],"payload":{"rgba":[2,3]},"other":{"rgba":[4]},"list":[{"rgba":[5]}],"payload/rgba":[6]})",
      nested);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ((*record)["payload"]["rgba"], Json::binary({2, 3}));
  EXPECT_EQ(record->dump(), R"({"rgba":[1],"payload":{"rgba":{"bytes":[2,3],"subtype":null}},"other":{"rgba":[4]},)"
                            R"("list":[{"rgba":[5]}],"payload/rgba":[6]})");
}

}  // namespace
}  // namespace pellanova::support
