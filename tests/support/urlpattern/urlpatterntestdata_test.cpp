// Every case of the web-platform-tests URL Pattern data, checked as that project's own harness checks
// it: construction fails where the case says "error"; otherwise each component's pattern string is
// the expected one (or the one the harness derives from the arguments), and test() and exec() give
// the expected match with each component's input and groups.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "support/json.hpp"
#include "tests/fixture/system_libraries.hpp"
#include "tests/support/urlpattern/test_data.hpp"

namespace pellanova::urlpattern {
namespace {

using testing::case_name;
using testing::check_case;
using testing::data_path;

// Cases this engine cannot express, by name, with the reason. They must fail as listed (a listed
// case that passes is reported too, so the list stays true).
const std::map<std::string, std::string, std::less<>>& known_failures() {
  static const std::map<std::string, std::string, std::less<>> list = {};
  return list;
}

// Whether a case that expects success needs ICU's Unicode data: a group name beyond ASCII in its pattern
// (identifier properties), or a host that needs IDNA processing in its pattern or inputs.
bool needs_unicode_data(const Json& entry) {
  using ::pellanova::testing::domain_needs_idna;
  using ::pellanova::testing::host_needs_idna;
  const auto name_beyond_ascii = [](std::string_view text) {
    for (auto colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
      std::size_t at = colon + 1;
      while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_' || text[at] == '$')) {
        ++at;
      }
      if (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) return true;
    }
    return false;
  };
  const auto needs = [&](const Json& values, bool pattern) {
    if (!values.is_array()) return false;
    for (const Json& value : values) {
      if (value.is_string()) {
        const auto text = value.get<std::string>();
        if (host_needs_idna(text) || (pattern && name_beyond_ascii(text))) return true;
      } else if (value.is_object()) {
        for (const auto& [key, part] : value.items()) {
          if (!part.is_string()) continue;
          const auto text = part.get<std::string>();
          if (key == "hostname" ? domain_needs_idna(text) : key == "baseURL" && host_needs_idna(text)) return true;
          if (pattern && name_beyond_ascii(text)) return true;
        }
      }
    }
    return false;
  };
  if (entry.value("expected_obj", Json()) == "error") return false;
  return needs(entry.at("pattern"), true) || needs(entry.value("inputs", Json()), false);
}

TEST(UrlPatternTestData, EveryCasePasses) {
  const Json cases = testing::load_data(data_path());
  ASSERT_TRUE(cases.is_array()) << data_path() << " cannot be read or is not a JSON array";
  const bool repository_file = data_path() == testing::repository_data_path();
  int checked = 0, failed = 0;
  ::pellanova::testing::UnicodeRows rows;
  for (const Json& entry : cases) {
    if (!entry.is_object() || !entry.contains("pattern")) continue;  // a comment
    if (rows.skip(needs_unicode_data(entry))) continue;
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
  PELLANOVA_REPORT_SKIPPED_ROWS(rows);
}

}  // namespace
}  // namespace pellanova::urlpattern
