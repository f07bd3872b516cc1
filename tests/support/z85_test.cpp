/*
 * Checks z85_encode against known vectors, the alphabet and is_z85_text against accepted and
 * refused characters, and the two together on random keys.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "support/random.hpp"
#include "support/z85.hpp"

namespace pellanova::support {
namespace {

TEST(Z85Test, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_encode({}), "");
  const std::array<std::uint8_t, 4> zeros{}, ones{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zeros), "00000");
  // The base 85 digits are 82, 23, 54, 12 and 0, since 82*85^4 + 23*85^3 + 54*85^2 + 12*85 =
  // 4294967295.
  EXPECT_EQ(z85_encode(ones), "%nSc0");  // 2^32 - 1 in base 85
}

TEST(Z85Test, AlphabetHas85DistinctPrintableCharacters) {
  EXPECT_EQ(z85_alphabet.size(), 85u);
  EXPECT_EQ(std::set<char>(z85_alphabet.begin(), z85_alphabet.end()).size(), 85u);
  EXPECT_TRUE(is_z85_text("HelloWorld"));
  EXPECT_FALSE(is_z85_text("Hello World"));
  EXPECT_FALSE(is_z85_text("quote\""));
}

// The run's invoke key: 16 random bytes in Z85 are 20 characters of the alphabet, new on every draw.
TEST(Z85Test, InvokeKeyFormOfSixteenRandomBytes) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    std::array<std::uint8_t, 16> bytes{};
    random_bytes(bytes);
    const auto key = z85_encode(bytes);
    EXPECT_EQ(key.size(), 20u);
    EXPECT_TRUE(is_z85_text(key)) << key;
    keys.insert(key);
  }
  // A set drops duplicates, so eight entries mean that no draw repeated; random_bytes leaving the
  // zeroed array untouched would give one.
  EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
}  // namespace pellanova::support
