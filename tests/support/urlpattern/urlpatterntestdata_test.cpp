// Every case of the web-platform-tests URL Pattern data, checked as that project's own harness checks
// it: construction fails where the case says "error"; otherwise each component's pattern string is
// the expected one (or the one the harness derives from the arguments), and test() and exec() give
// the expected match with each component's input and groups.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/json.hpp"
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
