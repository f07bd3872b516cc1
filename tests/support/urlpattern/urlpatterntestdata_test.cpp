// Every case of the web-platform-tests URL Pattern data, checked as that project's own harness checks
// it: construction fails where the case says "error"; otherwise each component's pattern string is
// the expected one (or the one the harness derives from the arguments), and test() and exec() give
// the expected match with each component's input and groups.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/json.hpp"
#include "support/url/url.hpp"
#include "tests/support/urlpattern/test_data.hpp"

namespace pellanova::urlpattern {
namespace {

using testing::data_path;

// Cases this engine cannot express, by name, with the reason. They must fail as listed (a listed
// case that passes is reported too, so the list stays true).
const std::map<std::string, std::string, std::less<>>& known_failures() {
  static const std::map<std::string, std::string, std::less<>> list = {};
  return list;
}

std::string case_name(const Json& entry) {
  return "Pattern: " + entry["pattern"].dump() + " Inputs: " + (entry.contains("inputs") ? entry["inputs"].dump() : "undefined");
}

// The pattern string the harness expects for a component the case does not list.
std::string derived_expectation(const Json& entry, std::size_t component) {
  const std::string name(kComponentNames[component]);
  const Json& pattern = entry["pattern"];
  if (entry.contains("exactly_empty_components")) {
    for (const Json& c : entry["exactly_empty_components"])
      if (c == name) return "";
  }
  const bool init = !pattern.empty() && pattern[0].is_object();
  if (init && pattern[0].contains(name) && pattern[0][name].is_string() && !pattern[0][name].get<std::string>().empty())
    return pattern[0][name].get<std::string>();
  static const std::map<std::string, std::vector<std::string>> earlier = {
      {"protocol", {}}, {"hostname", {"protocol"}}, {"port", {"protocol", "hostname"}}, {"username", {}},
      {"password", {}}, {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  if (init) {
    for (const std::string& e : earlier.at(name))
      if (pattern[0].contains(e)) return "*";
  }
  std::optional<std::string> base_text;
  if (init && pattern[0].contains("baseURL")) base_text = pattern[0]["baseURL"].get<std::string>();
  else if (pattern.size() > 1 && pattern[1].is_string()) base_text = pattern[1].get<std::string>();
  if (base_text && name != "username" && name != "password") {
    const auto base = url::Url::parse(*base_text);
    if (base) {
      switch (static_cast<Component>(component)) {
        case Component::Protocol: return std::string(base->scheme());
        case Component::Hostname: return std::string(base->hostname());
        case Component::Port: return std::string(base->port());
        case Component::Pathname: return std::string(base->pathname());
        case Component::Search: return base->search().empty() ? "" : std::string(base->search().substr(1));
        case Component::Hash: return base->hash().empty() ? "" : std::string(base->hash().substr(1));
        default: break;
      }
    }
  }
  return "*";
}

Json groups_json(const ComponentResult& r) {
  Json groups = Json::object();
  for (const auto& [name, value] : r.groups) groups[name] = value ? Json(*value) : Json();
  return groups;
}

// The differences of one case, empty when it passes.
std::string check_case(const Json& entry) {
  const auto args = testing::pattern_arguments(entry["pattern"]);
  const auto pattern = testing::construct(args);
  const Json& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : Json::object();
  if (expected_obj == "error") return pattern ? "constructed, expected an error" : "";
  if (!pattern) return "construction failed: " + pattern.error();
  std::string differences;
  for (std::size_t i = 0; i < kComponents; ++i) {
    const std::string name(kComponentNames[i]);
    const std::string want = expected_obj.contains(name) ? expected_obj[name].get<std::string>() : derived_expectation(entry, i);
    const std::string& got = pattern->pattern(static_cast<Component>(i));
    if (got != want) differences += " pattern." + name + " " + Json(got).dump() + " != " + Json(want).dump();
  }
  if (!entry.contains("inputs")) return differences;
  const Json& inputs = entry["inputs"];
  const Json expected = entry.value("expected_match", Json());
  Json first = inputs.empty() ? Json::object() : inputs[0];
  std::optional<std::string> base;
  if (inputs.size() > 1 && inputs[1].is_string()) base = inputs[1].get<std::string>();

  std::optional<MatchResult> result;
  bool test_result = false;
  if (first.is_string()) {
    test_result = pattern->test(first.get<std::string>(), base);
    result = pattern->exec(first.get<std::string>(), base);
  } else {
    const Init init = testing::init_of(first);
    auto r = pattern->exec(init, base);
    if (expected == "error") return r ? differences + " exec() succeeded, expected an error" : differences;
    if (!r) return differences + " exec() failed: " + r.error();
    result = *r;
    test_result = !base && pattern->test(init);
  }
  if (expected == "error") return differences + " matched without the expected error";
  if (test_result != !expected.is_null()) differences += " test() gave " + std::string(test_result ? "true" : "false");
  if (expected.is_null()) {
    if (result) differences += " exec() matched, expected null";
    return differences;
  }
  if (!result) return differences + " exec() gave null";
  const Json& expected_inputs = expected.contains("inputs") ? expected["inputs"] : inputs;
  const std::size_t input_count = expected_inputs.size();
  if (result->inputs.size() != input_count) differences += " inputs.length " + std::to_string(result->inputs.size());
  for (std::size_t i = 0; i < std::min(input_count, result->inputs.size()); ++i) {
    if (const auto* text = std::get_if<std::string>(&result->inputs[i])) {
      if (expected_inputs[i] != *text) differences += " inputs[" + std::to_string(i) + "] " + Json(*text).dump();
      continue;
    }
    const Init& init = std::get<Init>(result->inputs[i]);
    const Init want = testing::init_of(expected_inputs[i]);
    if (init.components != want.components) differences += " inputs[" + std::to_string(i) + "] differ";
  }
  for (std::size_t i = 0; i < kComponents; ++i) {
    const std::string name(kComponentNames[i]);
    Json want;
    if (expected.contains(name)) {
      want = expected[name];
    } else {
      want = {{"input", ""}, {"groups", Json::object()}};
      bool empty = false;
      if (entry.contains("exactly_empty_components"))
        for (const Json& c : entry["exactly_empty_components"]) empty = empty || c == name;
      if (!empty) want["groups"]["0"] = "";
    }
    const ComponentResult& got = result->components[i];
    const Json got_json = {{"input", got.input}, {"groups", groups_json(got)}};
    if (got_json != want) differences += " " + name + " " + got_json.dump() + " != " + want.dump();
  }
  return differences;
}

TEST(UrlPatternTestData, EveryCasePasses) {
  const Json cases = testing::load_data(data_path());
  ASSERT_TRUE(cases.is_array()) << data_path() << " cannot be read or is not a JSON array";
  const bool repository_file = data_path() == testing::repository_data_path();
  int checked = 0, failed = 0;
  for (const Json& entry : cases) {
    if (!entry.is_object() || !entry.contains("pattern")) continue;  // a comment
    ++checked;
    const std::string name = case_name(entry);
    const std::string differences = check_case(entry);
    const auto known = known_failures().find(name);
    if (repository_file && known != known_failures().end()) {
      EXPECT_FALSE(differences.empty()) << name << " is listed as failing (" << known->second << ") but passes";
      continue;
    }
    if (!differences.empty()) {
      ++failed;
      ADD_FAILURE() << name << ":" << differences;
    }
  }
  EXPECT_GT(checked, 0);
  RecordProperty("cases", checked);
  if (failed > 0) ADD_FAILURE() << failed << " of " << checked << " cases fail";
}

}  // namespace
}  // namespace pellanova::urlpattern
