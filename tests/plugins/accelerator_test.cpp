/*
 * Runs accelerator text through the parser and checks the modifier bits and the key name it
 * yields, or the error text for input it refuses. Accepted spellings sit in a table; refused ones
 * are checked one by one.
 */
#include <gtest/gtest.h>

#include "plugins/accelerator.hpp"

namespace pellanova {
namespace {

// Spaces around "+" and letter case do not matter, and the key comes back in one spelling: "q"
// gives "Q" and "f12" gives "F12". A lone key has modifiers 0.
TEST(AcceleratorTest, ParsesModifiersThenOneKey) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    const char* key;
  } cases[] = {
      {"Shift + Alt + K", Accelerator::Shift | Accelerator::Alt, "K"},
      {"CmdOrCtrl+S", Accelerator::Control, "S"},
      {"ctrl+shift+f12", Accelerator::Control | Accelerator::Shift, "F12"},
      {"Alt+Space", Accelerator::Alt, "Space"},
      {"q", 0, "Q"},
      {"Super+,", Accelerator::Super, ","},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

TEST(AcceleratorTest, RejectsWithTheParsersDescription) {
  const std::string order =
      "Invalid accelerator format: \"K + Shift\", an accelerator should have the modifiers first and only one "
      "main key, for example: \"Shift + Alt + K\"";
  EXPECT_EQ(parse_accelerator("K + Shift").error(), order);
  EXPECT_NE(parse_accelerator("A+B").error().find("Invalid accelerator format: \"A+B\""), std::string::npos);
  EXPECT_NE(parse_accelerator("Shift+Alt").error().find("Invalid accelerator format"), std::string::npos);
  EXPECT_NE(parse_accelerator("").error().find("empty token"), std::string::npos);
  // Splitting at "+" leaves nothing after the first one, so "+" itself cannot be written as the
  // key.
  EXPECT_NE(parse_accelerator("Shift++").error().find("empty token"), std::string::npos);
  EXPECT_NE(parse_accelerator("Shift+Banana").error().find("\"Banana\""), std::string::npos);
  EXPECT_NE(parse_accelerator("F25").error().find("\"F25\""), std::string::npos);
}

}  // namespace
}  // namespace pellanova
