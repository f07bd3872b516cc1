// Every case of the web-platform-tests URL data: parsing must fail where the case says so, and
// otherwise give every component the case lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/url/url.hpp"
#include "tests/fixture/system_libraries.hpp"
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

// What is wrong with `url` as the outcome of `test`, or nothing.
std::optional<std::string> case_fault(const Json& test) {
  static const char* const kComponents[] = {"href",     "origin",   "protocol", "username", "password", "host",
                                            "hostname", "port",     "pathname", "search",   "hash"};
  const std::string input = test.at("input").get<std::string>();
  // As the runner does: `new URL(input, base)` throws when the base itself does not parse, so such a
  // case can only be one that expects failure.
  std::optional<Url> url;
  if (test.contains("base") && test["base"].is_string()) {
    if (auto base = Url::parse(test["base"].get<std::string>())) url = Url::parse(input, &*base);
  } else {
    url = Url::parse(input);
  }
  const std::string where = "input " + Json(input).dump() + " base " + test.value("base", Json()).dump();
  if (test.value("failure", false)) {
    if (url) return where + ": expected failure, got " + Json(std::string(url->href())).dump();
    return std::nullopt;
  }
  if (!url) return where + ": failed, expected " + test.value("href", Json()).dump();
  std::string differences;
  for (const char* name : kComponents) {
    if (!test.contains(name)) continue;
    const std::string want = test[name].get<std::string>();
    const std::string got = component(*url, name);
    if (got != want) differences += std::string(" ") + name + " " + Json(got).dump() + " != " + Json(want).dump();
  }
  if (!differences.empty()) return where + ":" + differences;
  return std::nullopt;
}

TEST(UrlTestData, EveryCasePasses) {
  const Json cases = testing::load_data(data_path());
  ASSERT_TRUE(cases.is_array()) << data_path() << " cannot be read or is not a JSON array";

  int checked = 0, failed = 0;
  // Hosts that need IDNA processing are ICU's; the cases that expect failure run everywhere.
  ::pellanova::testing::UnicodeRows rows;
  for (const Json& test : cases) {
    if (!test.is_object()) continue;  // a comment
    if (rows.skip(!test.value("failure", false) &&
                  ::pellanova::testing::host_needs_idna(test.at("input").get<std::string>()))) {
      continue;
    }
    ++checked;
    if (auto fault = case_fault(test)) {
      ++failed;
      ADD_FAILURE() << *fault;
    }
  }
  EXPECT_GT(checked, 0);
  RecordProperty("cases", checked);
  if (failed > 0) ADD_FAILURE() << failed << " of " << checked << " cases fail";
  PELLANOVA_REPORT_SKIPPED_ROWS(rows);
}

// A base that does not parse makes the case one of failure, as the URL constructor throws.
TEST(UrlTestData, BaseThatDoesNotParseMeansFailure) {
  const Json expects_failure = {{"input", "a"}, {"base", "not a url"}, {"failure", true}};
  EXPECT_EQ(case_fault(expects_failure), std::nullopt);
  const Json expects_url = {{"input", "http://a/"}, {"base", "not a url"}, {"href", "http://a/"}};
  ASSERT_TRUE(case_fault(expects_url));
  EXPECT_NE(case_fault(expects_url)->find("failed, expected"), std::string::npos);
  const Json no_base = {{"input", "http://a/"}, {"href", "http://a/"}};
  EXPECT_EQ(case_fault(no_base), std::nullopt);
}

}  // namespace
}  // namespace pellanova::url
