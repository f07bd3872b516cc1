/*
 * Fills two zeroed 16-byte arrays and expects them to differ, so a no-op random_bytes fails.
 */
#include <gtest/gtest.h>

#include <array>

#include "support/random.hpp"

namespace pellanova::support {
namespace {

TEST(RandomTest, DrawsDifferentBytesEachTime) {
  std::array<std::uint8_t, 16> a{}, b{};
  random_bytes(a);
  random_bytes(b);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace pellanova::support
