/*
 * Checks brotli_decode on complete streams, on damaged ones and on builds that have no decoder.
 * Tests that need real decoding skip themselves first, while one test runs in every build and ties
 * the skip condition to what decoding really does. Failures come back as an error text in the
 * result, which the assertions print.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/brotli.hpp"
#include "tests/fixture/system_libraries.hpp"

namespace pellanova::support {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(BrotliTest, DecodesStreams) {
  PELLANOVA_SKIP_WITHOUT_BROTLI();
  const std::vector<std::uint8_t> css{0x0b, 0x0a, 0x80, 0x62, 0x6f, 0x64, 0x79, 0x20, 0x7b, 0x20, 0x63, 0x6f, 0x6c,
                                      0x6f, 0x72, 0x3a, 0x20, 0x23, 0x33, 0x33, 0x33, 0x3b, 0x20, 0x7d, 0x03};
  auto decoded = brotli_decode(css);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(text_of(*decoded), "body { color: #333; }");

  // 5,000 times "a" from 13 bytes: the output grows far past the reserved size.
  const std::vector<std::uint8_t> many{0x1b, 0x87, 0x13, 0xf8, 0x25, 0xc2, 0xe2, 0xb1, 0x40, 0x20, 0x68, 0x01, 0x00};
  decoded = brotli_decode(many);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(text_of(*decoded), std::string(5000, 'a'));

  // A one-byte stream that is complete but holds no data: the result must be a success with empty
  // output, not an error.
  const std::vector<std::uint8_t> empty{0x06};
  decoded = brotli_decode(empty);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_TRUE(decoded->empty());
}

// What the skips above ask agrees with what decoding does.
TEST(BrotliTest, TheBuildSaysWhetherItDecodes) {
  // There is no skip here on purpose: without a decoder even this valid stream must fail, and with
  // one it must succeed.
  const std::vector<std::uint8_t> empty{0x06};
  EXPECT_EQ(brotli_decode(empty).has_value(), brotli_decoder_available());
}

TEST(BrotliTest, FailsOnTruncatedCorruptOrTrailingInput) {
  PELLANOVA_SKIP_WITHOUT_BROTLI();
  // The first six bytes of the style sheet stream above, cut off before its end.
  const std::vector<std::uint8_t> truncated{0x0b, 0x0a, 0x80, 0x62, 0x6f, 0x64};
  const std::vector<std::uint8_t> corrupt{0xff, 0xff, 0xff, 0xff};
  // The valid empty stream followed by one extra byte, which must be reported rather than ignored.
  const std::vector<std::uint8_t> trailing{0x06, 0x00};
  for (const auto* input : {&truncated, &corrupt, &trailing}) {
    const auto decoded = brotli_decode(*input);
    ASSERT_FALSE(decoded.has_value());
    // rfind with position 0 can match only at the start, so a result of 0 means the error begins
    // with the prefix.
    EXPECT_EQ(decoded.error().rfind("brotli: ", 0), 0u) << decoded.error();
  }
}

}  // namespace
}  // namespace pellanova::support
