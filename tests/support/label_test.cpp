#include <gtest/gtest.h>

#include "support/label.hpp"
#include "tests/fixture/system_libraries.hpp"

namespace pellanova::support {
namespace {

TEST(LabelTest, AsciiLettersDigitsAndFourMarks) {
  for (const char* text : {"main", "Main-2", "a/b:c_d", "shell://resize", "-/:_"}) EXPECT_TRUE(is_valid_label(text)) << text;

  const char* invalid[] = {
      "", "has space", "dot.ted", "semi;colon", "emoji\xF0\x9F\x98\x80", "tab\t", "at@",
      "bad\xFF" "utf8",    // not UTF-8
      "\xC3",              // truncated sequence
  };
  for (const char* text : invalid) EXPECT_FALSE(is_valid_label(text)) << text;
}

// What the skips ask agrees with what the label rule does: without the Unicode data only ASCII counts.
TEST(LabelTest, TheBuildSaysWhetherItHasTheUnicodeData) {
  EXPECT_EQ(is_valid_label("\xE7\xAA\x97"), unicode_data_available());
}

TEST(LabelTest, LettersAndDigitsOfAnyScript) {
  PELLANOVA_SKIP_WITHOUT_UNICODE_DATA();
  const char* valid[] = {
      "\xE7\xAA\x97\xE5\x8F\xA3",          // CJK letters
      "\xD0\xBE\xD0\xBA\xD0\xBD\xD0\xBE",  // Cyrillic
      "\xD9\xA3",                          // Arabic-Indic digit three
  };
  for (const char* text : valid) EXPECT_TRUE(is_valid_label(text)) << text;
}

}  // namespace
}  // namespace pellanova::support
