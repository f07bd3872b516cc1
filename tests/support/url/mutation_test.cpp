// Mutated inputs (bytes inserted, removed and replaced in the web-platform-tests inputs, ill-formed
// UTF-8 included) never crash the parser (run under the sanitizer preset), and every URL it gives
// is stable: parsing its href again gives the same href, and the components put together give it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/url/url.hpp"
#include "tests/support/url/test_data.hpp"

namespace pellanova::url {
namespace {

// The href as the serializer writes it from the components.
std::string assemble(const Url& url) {
  std::string out(url.protocol());
  if (url.host_kind() != HostKind::None) {
    out += "//";
    if (!url.username().empty() || !url.password().empty()) {
      out += url.username();
      if (!url.password().empty()) out += ":" + std::string(url.password());
      out += "@";
    }
    out += url.host();
  } else if (url.can_be_base() && url.pathname().starts_with("//")) {
    out += "/.";
  }
  out += url.pathname();
  // search() and hash() hide a lone '?' or '#'; the href keeps them.
  if (url.has_query()) out += url.search().empty() ? "?" : std::string(url.search());
  if (url.has_fragment()) out += url.hash().empty() ? "#" : std::string(url.hash());
  return out;
}

TEST(UrlMutations, NeverCrashAndSerializeStably) {
  const Json data = testing::load_data(testing::data_path());
  ASSERT_TRUE(data.is_array());
  std::vector<std::string> inputs, bases;
  for (const Json& test : data) {
    if (!test.is_object()) continue;
    inputs.push_back(test["input"].get<std::string>());
    if (test["base"].is_string()) bases.push_back(test["base"].get<std::string>());
  }
  std::vector<Url> parsed_bases;
  for (const std::string& base : bases)
    if (auto url = Url::parse(base)) parsed_bases.push_back(*url);
  ASSERT_FALSE(parsed_bases.empty());

  // Delimiters, dots, hex, spaces, controls, UTF-8 and ill-formed UTF-8; sizeof keeps the final NUL.
  static constexpr char kChars[] = "/\\?#@:[].%2eE0x \t\n\x7F\x80\xC3\xA9\xFF\xED\xF0";
  const std::string kInteresting(kChars, sizeof kChars);
  std::mt19937 random(7);
  auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  int parsed = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string input = inputs[below(inputs.size())];
    const int edits = 1 + static_cast<int>(below(3));
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = input.empty() ? 0 : below(input.size() + 1);
      switch (below(3)) {
        case 0: input.insert(at, 1, kInteresting[below(kInteresting.size())]); break;
        case 1: if (at < input.size()) input.erase(at, 1); break;
        default: if (at < input.size()) input[at] = kInteresting[below(kInteresting.size())]; break;
      }
    }
    const Url* base = below(2) == 0 ? &parsed_bases[below(parsed_bases.size())] : nullptr;
    const auto url = Url::parse(input, base);
    if (!url) continue;
    ++parsed;
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << Json(input).dump(-1, ' ', false, Json::error_handler_t::replace) << " gave "
                       << Json(std::string(url->href())).dump();
    EXPECT_EQ(again->href(), url->href()) << Json(input).dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(assemble(*url), url->href());
  }
  EXPECT_GT(parsed, 1000);
}

}  // namespace
}  // namespace pellanova::url
