/*
 * Turns URL Pattern cases held as JSON into library calls and reports as text where the results
 * differ. load_data yields the array of cases; for each, pattern_arguments and construct build the
 * pattern, and check_case compares its component strings and then what test() and exec() give,
 * asking derived_expectation for strings the case leaves out. An empty report means agreement,
 * which callers test with empty(). An entry passed to check_case must be an object with a
 * "pattern" member, because looking up an absent key in a const Json is undefined, so callers
 * filter out other entries first.
 */
#pragma once
// The web-platform-tests URL Pattern cases beside these tests (or the file PELLANOVA_URLPATTERNTESTDATA
// names), and the reading of one case's arguments into this library's types.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/json.hpp"
#include "support/url/url.hpp"
#include "support/urlpattern/urlpattern.hpp"

namespace pellanova::urlpattern::testing {

// The differential test reads this path directly, so the environment override does not affect it;
// the data test compares against it to decide whether its known failures apply.
inline std::string repository_data_path() { return PELLANOVA_URLPATTERNTESTDATA_DEFAULT; }

inline std::string data_path() {
  const char* path = std::getenv("PELLANOVA_URLPATTERNTESTDATA");
  // A variable that is set but empty counts as unset.
  return path != nullptr && *path != '\0' ? path : repository_data_path();
}

// JavaScript strings may hold lone surrogates, which the standard's USVString arguments turn into
// U+FFFD; the JSON reader refuses them, so they are replaced before reading.
inline std::string without_lone_surrogates(std::string text) {
  auto hex4 = [&](std::size_t at, unsigned& value) {
    if (at + 6 > text.size() || text[at] != '\\' || (text[at + 1] != 'u' && text[at + 1] != 'U')) return false;
    value = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const char c = text[k];
      const int h = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    return true;
  };
  for (std::size_t i = 0; i + 6 <= text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      ++i;
      continue;
    }
    unsigned value = 0, low = 0;
    if (!hex4(i, value) || value < 0xD800 || value > 0xDFFF) continue;
    if (value <= 0xDBFF && hex4(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
      i += 11;
      continue;
    }
    text.replace(i, 6, "\\uFFFD");
    i += 5;
  }
  return text;
}

inline Json load_data(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // An unreadable file and malformed JSON both give a discarded value rather than an exception, so
  // a caller's is_array() check covers the two.
  if (!file) return Json(Json::value_t::discarded);
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(without_lone_surrogates(text.str()), nullptr, false);
}

// Members that are absent or not strings leave their component unset, which differs from a
// component set to the empty string.
inline Init init_of(const Json& object) {
  Init init;
  for (std::size_t i = 0; i < kComponents; ++i) {
    const std::string name(kComponentNames[i]);
    if (object.contains(name) && object[name].is_string()) init.components[i] = object[name].get<std::string>();
  }
  if (object.contains("baseURL") && object["baseURL"].is_string()) init.base_url = object["baseURL"].get<std::string>();
  return init;
}

// The constructor's arguments as the data file writes them: [input, baseURL?, options?].
struct PatternArguments {
  std::optional<std::string> text;  // a pattern string, else `init`
  Init init;
  std::optional<std::string> base_url;
  Options options;
  bool init_with_base = false;  // an init record and a base URL text: the standard throws
};

inline PatternArguments pattern_arguments(const Json& args) {
  PatternArguments out;
  std::size_t next = 0;
  if (!args.empty()) {
    if (args[0].is_string()) out.text = args[0].get<std::string>();
    else out.init = init_of(args[0]);
    next = 1;
  }
  if (next < args.size() && args[next].is_string()) {
    out.base_url = args[next].get<std::string>();
    out.init_with_base = !out.text.has_value();
    ++next;
  }
  if (next < args.size() && args[next].is_object()) out.options.ignore_case = args[next].value("ignoreCase", false);
  return out;
}

inline Result<UrlPattern> construct(const PatternArguments& a) {
  // Refused here because the record overload of create takes no separate base, which would
  // otherwise be dropped silently.
  if (a.init_with_base) return failure("an init record with a base URL");
  if (a.text) return UrlPattern::create(*a.text, a.base_url, a.options);
  return UrlPattern::create(a.init, a.options);
}

// The case as the web-platform-tests harness checks it.
inline std::string case_name(const Json& entry) {
  return "Pattern: " + entry["pattern"].dump() + " Inputs: " + (entry.contains("inputs") ? entry["inputs"].dump() : "undefined");
}

// The pattern string the harness expects for a component the case does not list.
inline std::string derived_expectation(const Json& entry, std::size_t component) {
  const std::string name(kComponentNames[component]);
  const Json& pattern = entry["pattern"];
  // The steps below run in order of precedence: listed as empty, given in the record, cut off by
  // an earlier component, inherited from the base URL, and finally the wildcard.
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
  // User name and password are not inherited from the base, so they end as "*", as does everything
  // when the base does not parse.
  if (base_text && name != "username" && name != "password") {
    const auto base = url::Url::parse(*base_text);
    if (base) {
      switch (static_cast<Component>(component)) {
        case Component::Protocol: return std::string(base->scheme());
        case Component::Hostname: return std::string(base->hostname());
        case Component::Port: return std::string(base->port());
        case Component::Pathname: return std::string(base->pathname());
        // The leading '?' is dropped, as '#' is below, since pattern strings do not carry it:
        // "?q=1" gives "q=1".
        case Component::Search: return base->search().empty() ? "" : std::string(base->search().substr(1));
        case Component::Hash: return base->hash().empty() ? "" : std::string(base->hash().substr(1));
        default: break;
      }
    }
  }
  return "*";
}

// A group that took no part in the match becomes null, which stays distinct from one that matched
// the empty string.
inline Json groups_json(const ComponentResult& r) {
  Json groups = Json::object();
  for (const auto& [name, value] : r.groups) groups[name] = value ? Json(*value) : Json();
  return groups;
}

// The differences of one case, empty when it passes.
inline std::string check_case(const Json& entry) {
  const auto args = pattern_arguments(entry["pattern"]);
  const auto pattern = construct(args);
  // The conditional makes a temporary, and binding it to a const reference keeps it alive to the
  // end of the function.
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
  // A missing "expected_match" reads as null, meaning that no match is expected.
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
    const Init init = init_of(first);
    auto r = pattern->exec(init, base);
    // With a record, a failed exec() is distinct from one that finds no match, so both failure
    // outcomes are settled before `r` is dereferenced.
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
  // Unless the case says otherwise, the result must echo the inputs it was given.
  const Json& expected_inputs = expected.contains("inputs") ? expected["inputs"] : inputs;
  const std::size_t input_count = expected_inputs.size();
  if (result->inputs.size() != input_count) differences += " inputs.length " + std::to_string(result->inputs.size());
  // The shorter length bounds the loop, so a count mismatch reported above cannot lead to a read
  // past either end.
  for (std::size_t i = 0; i < std::min(input_count, result->inputs.size()); ++i) {
    if (const auto* text = std::get_if<std::string>(&result->inputs[i])) {
      if (expected_inputs[i] != *text) differences += " inputs[" + std::to_string(i) + "] " + Json(*text).dump();
      continue;
    }
    const Init& init = std::get<Init>(result->inputs[i]);
    const Init want = init_of(expected_inputs[i]);
    if (init.components != want.components) differences += " inputs[" + std::to_string(i) + "] differ";
  }
  for (std::size_t i = 0; i < kComponents; ++i) {
    const std::string name(kComponentNames[i]);
    Json want;
    if (expected.contains(name)) {
      want = expected[name];
    } else {
      // An unlisted component is expected to have matched empty text through a "*", which captures
      // group "0" as "". A component listed as exactly empty has no wildcard and therefore no
      // groups.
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

}  // namespace pellanova::urlpattern::testing
