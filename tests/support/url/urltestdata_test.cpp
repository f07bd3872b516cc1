// Every case of the web-platform-tests URL data: parsing must fail where the case says so, and
// otherwise give every component the case lists.
#include <gtest/gtest.h>

#include <string>

#include "support/json.hpp"
#include "support/url/url.hpp"
#include "tests/support/url/test_data.hpp"

namespace pellanova::url {
namespace {

using testing::data_path;

// The component of `url` named as in the data file.
std::string component(const Url& url, const std::string& name) {
  if (name == "href") return std::string(url.href());
  if (name == "origin") return url.origin();
  if (name == "protocol") return std::string(url.protocol());
  if (name == "username") return std::string(url.username());
  if (name == "password") return std::string(url.password());
  if (name == "host") return std::string(url.host());
  if (name == "hostname") return std::string(url.hostname());
  if (name == "port") return std::string(url.port());
  if (name == "pathname") return std::string(url.pathname());
  if (name == "search") return std::string(url.search());
  if (name == "hash") return std::string(url.hash());
  ADD_FAILURE() << "unknown component " << name;
  return {};
}

TEST(UrlTestData, EveryCasePasses) {
  const Json cases = testing::load_data(data_path());
  ASSERT_TRUE(cases.is_array()) << data_path() << " cannot be read or is not a JSON array";

  static const char* const kComponents[] = {"href",     "origin",   "protocol", "username", "password", "host",
                                            "hostname", "port",     "pathname", "search",   "hash"};
  int checked = 0, failed = 0;
  for (const Json& test : cases) {
    if (!test.is_object()) continue;  // a comment
    ++checked;
    const std::string input = test.at("input").get<std::string>();
    std::optional<Url> base;
    if (test.contains("base") && test["base"].is_string()) {
      base = Url::parse(test["base"].get<std::string>());
      if (!base) {
        ++failed;
        ADD_FAILURE() << "base of " << Json(input).dump() << " does not parse: " << test["base"].dump();
        continue;
      }
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    const bool expect_failure = test.value("failure", false);
    if (expect_failure) {
      if (url) {
        ++failed;
        ADD_FAILURE() << "input " << Json(input).dump() << " base " << test.value("base", Json()).dump()
                      << ": expected failure, got " << Json(std::string(url->href())).dump();
      }
      continue;
    }
    if (!url) {
      ++failed;
      ADD_FAILURE() << "input " << Json(input).dump() << " base " << test.value("base", Json()).dump()
                    << ": failed, expected " << test.value("href", Json()).dump();
      continue;
    }
    std::string differences;
    for (const char* name : kComponents) {
      if (!test.contains(name)) continue;
      const std::string want = test[name].get<std::string>();
      const std::string got = component(*url, name);
      if (got != want) differences += std::string(" ") + name + " " + Json(got).dump() + " != " + Json(want).dump();
    }
    if (!differences.empty()) {
      ++failed;
      ADD_FAILURE() << "input " << Json(input).dump() << " base " << test.value("base", Json()).dump() << ":"
                    << differences;
    }
  }
  EXPECT_GT(checked, 0);
  RecordProperty("cases", checked);
  if (failed > 0) ADD_FAILURE() << failed << " of " << checked << " cases fail";
}

}  // namespace
}  // namespace pellanova::url
