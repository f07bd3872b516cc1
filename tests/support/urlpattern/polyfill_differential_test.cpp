// Differential test against npm's urlpattern-polyfill run by node (installed by tools/node-deps;
// skipped where node or the package is absent): the web-platform-tests cases and a few thousand
// generated pattern/URL pairs go through both, and the construction outcome, the component pattern
// strings, hasRegExpGroups and exec()'s result must agree, except for the disagreements explained in
// `explained()` below (where the polyfill departs from the standard).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/url/url.hpp"
#include "tests/support/run_command.hpp"
#include "tests/support/urlpattern/test_data.hpp"

namespace pellanova::urlpattern {
namespace {

const std::string polyfill_module =
    std::string(PELLANOVA_URLPATTERN_POLYFILL_DIR) + "/node_modules/urlpattern-polyfill/dist/urlpattern.js";

using pellanova::testing::run_command;

Json run_polyfill(const Json& cases) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("pellanova-urlpattern-" + std::to_string(getpid()) + ".json");
  std::ofstream(file, std::ios::binary) << cases.dump(-1, ' ', false, Json::error_handler_t::replace);
  int status = 0;
  const std::string output = run_command("node '" + std::string(PELLANOVA_URLPATTERN_NODE_SCRIPT) + "' '" +
                                             polyfill_module + "' '" + file.string() + "'",
                                         status);
  std::filesystem::remove(file);
  if (status != 0) return Json();
  return Json::parse(output, nullptr, false);
}

// Our answer to one case, in the shape node_urlpattern.mjs writes.
Json ours(const Json& c) {
  const auto pattern = testing::construct(testing::pattern_arguments(c["pattern"]));
  if (!pattern) return {{"error", pattern.error()}};
  Json out = {{"components", Json::object()}, {"hasRegExpGroups", pattern->has_regexp_groups()}};
  for (std::size_t i = 0; i < kComponents; ++i)
    out["components"][std::string(kComponentNames[i])] = pattern->pattern(static_cast<Component>(i));
  if (!c.contains("inputs")) return out;
  const Json& inputs = c["inputs"];
  const Json first = inputs.empty() ? Json::object() : inputs[0];
  std::optional<std::string> base;
  if (inputs.size() > 1 && inputs[1].is_string()) base = inputs[1].get<std::string>();
  std::optional<MatchResult> result;
  if (first.is_string()) {
    result = pattern->exec(first.get<std::string>(), base);
  } else {
    auto r = pattern->exec(testing::init_of(first), base);
    if (!r) {
      out["exec"] = "error";
      return out;
    }
    result = *r;
  }
  if (!result) {
    out["exec"] = nullptr;
    return out;
  }
  out["exec"] = Json::object();
  for (std::size_t i = 0; i < kComponents; ++i) {
    Json groups = Json::object();
    for (const auto& [name, value] : result->components[i].groups) groups[name] = value ? Json(*value) : Json();
    out["exec"][std::string(kComponentNames[i])] = {{"input", result->components[i].input}, {"groups", groups}};
  }
  return out;
}

// The generated pairs: patterns built from realistic pieces (and some hostile ones), each with URLs
// built from pieces that often match it.
Json generated_cases(std::size_t patterns, std::size_t urls_per_pattern) {
  static const std::vector<std::string> protocols = {"https", "http", "http{s}?", "*", "(https|wss)", ":proto", "HTTPS", "ws{s}?"};
  static const std::vector<std::string> hosts = {
      "example.com", "*.example.com", "{*.}?example.com", ":sub.example.com", "app.:tld", "EXAMPLE.com",
      "xn--caf-dma.com", "caf\u00e9.com", "127.0.0.1", "[\\:\\:1]", "*", "{:sub.}*example.com", "*.*"};
  static const std::vector<std::string> ports = {"", "", ":8080", ":*", ":(80|443)", ":443", ":80"};
  static const std::vector<std::string> paths = {
      "", "/", "/*", "/:id", "/books/:id(\\d+)", "/a/:b?/c", "/files/*.:ext", "/x{/y}?", "/:seg+", "/:seg*",
      "/api/v:ver(\\d+)/*", "/%7Euser/*", "/caf\u00e9", "/a b/:c", "/:a-:b", "/(foo|bar)/:x?", "/*/edit",
      "/x/../y", "/.well-known/*", "/:name([a-z]+)-:num([0-9]{1,3})", "/:a(x|y)*", "/{:a.}?:b", "/*?", "/(.*)",
      "/:id([^/]+?)", "/:id([^\\/]+?)", "/\\*", "/{a}*", "/:x+/*", "/books/:id(\\d+)?", "/(\\w+)", "/([A-Z]+)"};
  static const std::vector<std::string> searches = {"", "", "?*", "?q=:q", "?(.*)", "\\?x"};
  static const std::vector<std::string> hashes = {"", "", "#*", "#:frag", "#top"};
  static const std::vector<std::string> schemes = {"https", "http", "wss", "ftp", "HTTPS", "data", "file"};
  static const std::vector<std::string> url_hosts = {"example.com", "a.example.com", "b.c.example.com", "EXAMPLE.COM",
                                                     "app.org", "127.0.0.1", "[::1]", "xn--caf-dma.com", "caf\u00e9.com",
                                                     "sub.example.com", "app.com"};
  static const std::vector<std::string> url_ports = {"", "", ":8080", ":443", ":80"};
  static const std::vector<std::string> segments = {"books", "123", "a", "b", "c", "files", "x.txt", "y", "edit", "%7Euser",
                                                    "caf%C3%A9", "caf\u00e9", "a b", "v2", "api", "foo", "bar", "..", ".",
                                                    "FOO", "-", "x-12", "abc-7", "x", ".well-known", "*"};
  static const std::vector<std::string> url_searches = {"", "", "?q=1", "?a=b&c=d", "?x"};
  static const std::vector<std::string> url_hashes = {"", "", "#top", "#x"};
  std::mt19937 random(20251215);
  auto pick = [&](const std::vector<std::string>& list) -> const std::string& {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
  };
  Json cases = Json::array();
  for (std::size_t p = 0; p < patterns; ++p) {
    Json args = Json::array();
    const bool init_form = random() % 5 == 0;
    if (init_form) {
      Json init = {{"pathname", pick(paths)}};
      if (random() % 2) init["hostname"] = pick(hosts);
      if (random() % 3 == 0) init["protocol"] = pick(protocols);
      args.push_back(init);
    } else {
      args.push_back(pick(protocols) + "://" + pick(hosts) + pick(ports) + pick(paths) + pick(searches) + pick(hashes));
    }
    if (random() % 4 == 0) args.push_back({{"ignoreCase", true}});
    for (std::size_t u = 0; u < urls_per_pattern; ++u) {
      std::string url = pick(schemes) + "://" + pick(url_hosts) + pick(url_ports);
      const std::size_t depth = random() % 5;
      for (std::size_t s = 0; s < depth; ++s) url += "/" + pick(segments);
      if (depth == 0 || random() % 4 == 0) url += "/";
      url += pick(url_searches) + pick(url_hashes);
      cases.push_back({{"pattern", args}, {"inputs", Json::array({url})}});
    }
  }
  return cases;
}

// Why the polyfill and this matcher disagree on a case, or empty when the reason is not one of these:
// - on a web-platform-tests case that this matcher passes (UrlPatternTestData), the polyfill departs
//   from the expected result (its port and hostname canonicalisation, code points in group names);
// - the polyfill compiles the regular expressions with the `u` flag where the standard says `v`,
//   so it accepts what `v` refuses, such as an unescaped '/' in a class ("[^/]");
// - the polyfill canonicalises the components of a URL it has parsed once more, as a special URL's,
//   which lower-cases the opaque host of a non-special URL ("data://EXAMPLE.COM/"); the standard
//   matches the parsed URL's own components.
std::string explained(const Json& c, bool data_case, const Json& polyfill, const Json& mine) {
  if (data_case && testing::check_case(c["expected"]).empty()) {
    return "the polyfill departs from the web-platform-tests expectation, which this matcher meets";
  }
  if (mine.contains("error") && !polyfill.contains("error") &&
      mine["error"].get<std::string>().find("Invalid regular expression") != std::string::npos) {
    return "the polyfill compiles with the u flag, which accepts class syntax that the standard's v flag refuses";
  }
  if (c.contains("inputs") && !c["inputs"].empty() && c["inputs"][0].is_string()) {
    const auto url = url::Url::parse(c["inputs"][0].get<std::string>());
    if (url && !url->is_special() && std::ranges::any_of(url->hostname(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
      return "the polyfill lower-cases the opaque host of a non-special URL it matches";
  }
  return "";
}

TEST(UrlPatternPolyfillDifferential, AgreesWithThePolyfill) {
  int status = 0;
  if (run_command("node --version 2>/dev/null", status).empty() || status != 0) GTEST_SKIP() << "node is not installed";
  if (!std::filesystem::exists(polyfill_module)) GTEST_SKIP() << "urlpattern-polyfill is not installed (tools/node-deps)";

  Json cases = Json::array();
  const Json data = testing::load_data(testing::repository_data_path());
  ASSERT_TRUE(data.is_array());
  for (const Json& entry : data) {
    if (!entry.is_object() || !entry.contains("pattern")) continue;
    Json c = {{"pattern", entry["pattern"]}, {"expected", entry}};
    if (entry.contains("inputs")) c["inputs"] = entry["inputs"];
    cases.push_back(std::move(c));
  }
  const std::size_t from_data = cases.size();
  for (Json& c : generated_cases(700, 5)) cases.push_back(std::move(c));

  const Json answers = run_polyfill(cases);
  ASSERT_TRUE(answers.is_array() && answers.size() == cases.size()) << "node did not answer every case";
  std::map<std::string, int> explained_counts;
  int unexplained = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Compared without member order (JavaScript puts integer-like group names first).
    const nlohmann::json mine = nlohmann::json::parse(ours(cases[i]).dump());
    const nlohmann::json theirs = nlohmann::json::parse(answers[i].dump());
    if (mine.contains("error") && theirs.contains("error")) continue;
    if (mine == theirs) continue;
    const std::string why = explained(cases[i], i < from_data, Json::parse(theirs.dump()), Json::parse(mine.dump()));
    if (!why.empty()) {
      ++explained_counts[why];
      continue;
    }
    ++unexplained;
    ADD_FAILURE() << (i < from_data ? "data case " : "generated case ") << cases[i].dump() << "\n  polyfill: "
                  << theirs.dump() << "\n  ours:     " << mine.dump();
  }
  for (const auto& [why, count] : explained_counts) std::cout << count << " explained disagreements: " << why << "\n";
  RecordProperty("cases", static_cast<int>(cases.size()));
  EXPECT_EQ(unexplained, 0) << unexplained << " of " << cases.size() << " cases disagree without explanation";
}

}  // namespace
}  // namespace pellanova::urlpattern
