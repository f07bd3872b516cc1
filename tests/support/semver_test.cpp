/*
 * Checks SemVer in three steps: parsing and printing back, refusing malformed texts, and ordering.
 * The ordering test relies on parse succeeding for its inputs, which it asserts before comparing.
 */
#include <gtest/gtest.h>

#include "support/semver.hpp"

namespace pellanova::support {
namespace {

TEST(SemVerTest, ParsesAndPrintsBack) {
  const auto version = SemVer::parse("0.1.0");
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(version->major, 0u);
  EXPECT_EQ(version->minor, 1u);
  EXPECT_EQ(version->patch, 0u);
  EXPECT_TRUE(version->pre.empty());
  EXPECT_TRUE(version->build.empty());
  EXPECT_EQ(version->to_string(), "0.1.0");
  EXPECT_EQ(*version, (SemVer{0, 1, 0, {}, {}}));

  // Printing must give back the exact input, pre-release and build parts included. The largest
  // major number here is 2^64 - 1, the top of an unsigned 64-bit integer.
  for (const char* text : {"1.2.3-alpha.1+build.5", "10.20.30", "1.0.0-0.3.7", "1.0.0+20130313144700",
                           "18446744073709551615.0.0", "1.0.0-x-y-z.--"}) {
    const auto parsed = SemVer::parse(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->to_string(), text);
  }
}

TEST(SemVerTest, RejectsMalformedTexts) {
  // The last text is one above that maximum, so it must be refused rather than wrap to 0. Leading
  // zeros are refused in the version numbers and in numeric pre-release parts such as "01".
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.-3", "1.2.3-", "1.2.3-01",
                           "1.2.3+", "1.2.3-a..b", "1.2.3+a_b", "v1.2.3", " 1.2.3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << text;
  }
}

TEST(SemVerTest, OrdersByPrecedence) {
  // Ascending, as in the semantic versioning rules' own example plus a few number cases.
  const char* ascending[] = {"0.1.0",         "0.9.0",        "0.10.0",      "1.0.0-alpha", "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",         "1.0.1",        "2.0.0"};
  // Compares each neighbouring pair, in both directions. Numbers compare by value, not as text, so
  // 0.9.0 is below 0.10.0 and beta.2 below beta.11.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = SemVer::parse(ascending[i]), higher = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*higher, *lower);
  }
  EXPECT_EQ(*SemVer::parse("1.2.3"), *SemVer::parse("1.2.3"));
  // Versions that differ only in build metadata are unequal here, although semantic versioning
  // ignores that part for precedence.
  EXPECT_NE(*SemVer::parse("1.2.3+a"), *SemVer::parse("1.2.3+b"));
}

}  // namespace
}  // namespace pellanova::support
