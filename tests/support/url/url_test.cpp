// What the shell relies on beyond the component texts: host kinds, the domain, the port number with
// default ports elided, whether a URL can serve as a base, and ill-formed UTF-8 input.
#include <gtest/gtest.h>

#include <string>

#include "support/url/url.hpp"
#include "tests/fixture/system_libraries.hpp"

namespace pellanova::url {
namespace {

TEST(Url, HostKindDomainPortAndBase) {
  struct Case {
    const char* input;
    HostKind kind;
    std::optional<std::string_view> domain;
    std::optional<std::uint16_t> port;
    bool base;
  };
  const Case cases[] = {
      {"https://App.Pellanova.com:443/auth/login", HostKind::Domain, "app.pellanova.com", std::nullopt, true},
      {"http://localhost:3000/auth/login", HostKind::Domain, "localhost", 3000, true},
      {"http://shell.localhost:80/", HostKind::Domain, "shell.localhost", std::nullopt, true},
      {"https://0x7f.1/", HostKind::Ipv4, std::nullopt, std::nullopt, true},
      {"http://[::1]:8080/", HostKind::Ipv6, std::nullopt, 8080, true},
      {"sc://Opaque.Host/x", HostKind::Opaque, std::nullopt, std::nullopt, true},
      {"file:///etc/hosts", HostKind::Empty, std::nullopt, std::nullopt, true},
      {"sc:/no/host", HostKind::None, std::nullopt, std::nullopt, true},
      {"mailto:someone@example.com", HostKind::None, std::nullopt, std::nullopt, false},
      {"ws://example.com:0/", HostKind::Domain, "example.com", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host_kind(), c.kind);
    EXPECT_EQ(url->domain(), c.domain);
    EXPECT_EQ(url->port_number(), c.port);
    EXPECT_EQ(url->can_be_base(), c.base);
  }
}

TEST(Url, ResolvesAgainstABaseAndCopiesAsAValue) {
  const auto app = Url::parse("https://app.pellanova.com/auth/login?next=1#top");
  ASSERT_TRUE(app);
  const Url copy = *app;  // the copy owns its text
  const auto page = Url::parse("../settings/./profile?tab=a b", &copy);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->href(), "https://app.pellanova.com/settings/profile?tab=a%20b");
  EXPECT_EQ(page->origin(), "https://app.pellanova.com");

  const auto opaque = Url::parse("data:text/plain,hi?q");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(Url::parse("other", &*opaque));
  const auto fragment = Url::parse("#frag", &*opaque);
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->href(), "data:text/plain,hi?q#frag");
  EXPECT_FALSE(fragment->can_be_base());
}

TEST(Url, IllFormedUtf8IsReadAsReplacementCharacters) {
  struct Case {
    std::string input;
    const char* href;  // nullptr: parsing fails
  };
  const Case cases[] = {
      {"http://h/\xFF", "http://h/%EF%BF%BD"},
      {"http://h/a\xE2\x82", "http://h/a%EF%BF%BD"},        // truncated sequence at the end
      {"http://h/?\xED\xA0\x80", "http://h/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // encoded surrogate
      {"http://h/#\xC0\xAF", "http://h/#%EF%BF%BD%EF%BF%BD"},           // overlong form
      {"http://\xFF/", nullptr},                              // U+FFFD is not allowed in a domain
      {"http://h%FF/", nullptr},
      {"http://10.0.0.XN--p\xF4" "uabt/", nullptr}, // not a marker: ill-formed input inside an "xn--" label
      {"http://xn--p\xC3\xBC" "abt/", nullptr},  // an "xn--" label holds ASCII only
      {"http://xn--a%EF%BF%BD/", nullptr},     // a U+FFFD of the input's own is no marker either
      {"http://a.xn--a/", "http://a.xn--a/"},     // a bad "xn--" label of letters and digits is kept
      {std::string("http://h/\0x", 11), "http://h/%00x"},
  };
  ::pellanova::testing::UnicodeRows rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    if (rows.skip(c.href != nullptr && ::pellanova::testing::host_needs_idna(c.input))) continue;
    const auto url = Url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << url->href();
    } else {
      ASSERT_TRUE(url);
      EXPECT_EQ(url->href(), c.href);
    }
  }
  PELLANOVA_REPORT_SKIPPED_ROWS(rows);
}

}  // namespace
}  // namespace pellanova::url
