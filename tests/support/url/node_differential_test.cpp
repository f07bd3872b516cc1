// Differential test against Node.js's URL class: the same inputs parsed by both must agree, except
// where Node (version 20) predates three changes of the URL Standard that this parser follows:
//   - a space before '?' or '#' in an opaque path is percent-encoded as %20 (Node keeps the space);
//   - a domain label that starts with "xn--" but is not valid Punycode is kept (Node rejects the URL);
//   - '^' in a path is percent-encoded as %5E (Node keeps it).
// Every disagreement must be one of these; the web-platform-tests file has exactly 15 of them.
// Generated inputs also meet two faults of Node 20 itself, where the standard's text is plain:
//   - a relative reference (not a lone fragment) against a base with an opaque path must fail; Node
//     accepts some that start with "//", "/\\" or "\\";
//   - in a non-special URL, a ".." segment that removes the last path segment before the end, '?' or
//     '#' leaves the path "/" (the empty segment); Node leaves it empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/url/url.hpp"
#include "tests/support/run_command.hpp"
#include "tests/support/url/test_data.hpp"

namespace pellanova::url {
namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

using pellanova::testing::run_command;

bool node_available() {
  int status = 0;
  const std::string version = run_command("node --version 2>/dev/null", status);
  return status == 0 && !version.empty();
}

// Node's result for each case: null for a failure, or an object of components.
Json parse_with_node(const std::vector<Case>& cases) {
  Json list = Json::array();
  for (const Case& c : cases) list.push_back({{"input", c.input}, {"base", c.base ? Json(*c.base) : Json()}});
  const auto file = std::filesystem::temp_directory_path() /
                    ("pellanova-url-node-" + std::to_string(getpid()) + ".json");
  std::ofstream(file, std::ios::binary) << list.dump(-1, ' ', false, Json::error_handler_t::replace);
  int status = 0;
  const std::string output =
      run_command("node '" + std::string(PELLANOVA_URL_NODE_SCRIPT) + "' '" + file.string() + "'", status);
  std::filesystem::remove(file);
  if (status != 0) return Json();
  return Json::parse(output, nullptr, false);
}

Json components(const Url& url) {
  return {{"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
          {"username", url.username()}, {"password", url.password()}, {"host", url.host()},
          {"hostname", url.hostname()}, {"port", url.port()},         {"pathname", url.pathname()},
          {"search", url.search()},     {"hash", url.hash()}};
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Our components as Node 20 gives them when one of the known differences applies.
Json as_node_would(const Url& url, const Json& ours) {
  Json old = ours;
  if (!url.can_be_base()) {
    // Opaque path: the space before '?' or '#' stays a space.
    const std::string path(url.pathname());
    if (path.size() >= 3 && path.ends_with("%20")) {
      const std::string spaced = path.substr(0, path.size() - 3) + " ";
      std::string href(url.href());
      href.replace(static_cast<std::size_t>(url.pathname().data() - url.href().data()), path.size(), spaced);
      old["pathname"] = spaced;
      old["href"] = href;
    }
  } else {
    // '^' in the path stays a '^'.
    const std::string path(url.pathname());
    const std::string caret = replace_all(path, "%5E", "^");
    std::string href(url.href());
    href.replace(static_cast<std::size_t>(url.pathname().data() - url.href().data()), path.size(), caret);
    old["pathname"] = caret;
    old["href"] = href;
  }
  return old;
}

bool has_ace_label(std::string_view hostname) {
  for (std::size_t start = 0; start <= hostname.size();) {
    std::size_t dot = hostname.find('.', start);
    if (dot == std::string_view::npos) dot = hostname.size();
    if (hostname.substr(start, dot - start).starts_with("xn--")) return true;
    start = dot + 1;
  }
  return false;
}

// The input starts with a scheme and ':' (no relative reference).
bool has_scheme(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  std::size_t i = 0;
  while (i < input.size() && (std::isalnum(static_cast<unsigned char>(input[i])) || input[i] == '+' ||
                              input[i] == '-' || input[i] == '.'))
    ++i;
  return i > 0 && i < input.size() && input[i] == ':' && std::isalpha(static_cast<unsigned char>(input[0]));
}

struct Disagreements {
  int documented = 0;    // the three documented changes of the standard
  int node_faults = 0;   // the two faults of Node 20 listed above
};

// Node 20 takes a path emptied by ".." in a non-special URL as empty, not "/".
bool node_empties_path(const Url& url, Json ours, const Json& node) {
  if (url.is_special() || url.pathname() != "/" || node.is_null() || node["pathname"] != "") return false;
  std::string href(url.href());
  href.erase(static_cast<std::size_t>(url.pathname().data() - url.href().data()), 1);
  ours["pathname"] = "";
  ours["href"] = href;
  return ours == node;
}

// Compares both parsers over the cases, failing the test for every disagreement that is neither a
// documented change nor a known fault of Node.
Disagreements compare_with_node(const std::vector<Case>& cases) {
  Disagreements found;
  const Json node = parse_with_node(cases);
  if (!node.is_array() || node.size() != cases.size()) {
    ADD_FAILURE() << "node gave no usable answer";
    return found;
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::optional<Url> base;
    if (c.base) base = Url::parse(*c.base);
    const auto url = (c.base && !base) ? std::nullopt : Url::parse(c.input, base ? &*base : nullptr);
    const Json ours = url ? components(*url) : Json();
    if (ours == node[i]) continue;
    if (url && ((node[i].is_null() && has_ace_label(url->hostname())) ||
                (!node[i].is_null() && as_node_would(*url, ours) == node[i]))) {
      ++found.documented;
      continue;
    }
    const bool opaque_base_reference = !url && base && !base->can_be_base() && !has_scheme(c.input) &&
                                       !c.input.starts_with('#');
    if (opaque_base_reference || (url && node_empties_path(*url, ours, node[i]))) {
      ++found.node_faults;
      continue;
    }
    ADD_FAILURE() << "input " << Json(c.input).dump() << " base " << (c.base ? Json(*c.base) : Json()).dump()
                  << "\n  ours: " << ours.dump() << "\n  node: " << node[i].dump();
  }
  return found;
}

TEST(NodeDifferential, TestDataDisagreesExactlyWhereNodeIsOutdated) {
  if (!node_available()) GTEST_SKIP() << "node is not installed: the differential test against Node's URL is skipped";
  const Json data = testing::load_data(testing::repository_data_path());
  ASSERT_TRUE(data.is_array());
  std::vector<Case> cases;
  for (const Json& test : data) {
    if (!test.is_object()) continue;
    Case c{test.at("input").get<std::string>(), std::nullopt};
    if (test["base"].is_string()) c.base = test["base"].get<std::string>();
    cases.push_back(std::move(c));
  }
  const Disagreements found = compare_with_node(cases);
  EXPECT_EQ(found.documented, 15);
  EXPECT_EQ(found.node_faults, 0);
}

// Random URLs built from pieces that exercise every part of the parser.
std::vector<Case> generated_cases(int count) {
  static const std::vector<std::string> schemes = {
      "http:", "https:", "HTTP:", "ws:", "wss:", "ftp:", "file:", "sc:", "data:", "blob:", "mailto:",
      "javascript:", "non-special:", "", "", ""};
  static const std::vector<std::string> slashes = {"", "/", "//", "//", "//", "///", "\\\\", "/\\", "\\"};
  static const std::vector<std::string> userinfos = {"", "", "", "user@", "user:pass@", ":@", "a:b:c@",
                                                      "%41@", "us er:p@ss@", "@", "é:ü@"};
  static const std::vector<std::string> hosts = {
      "example.com", "EXAMPLE.com", "a..b", "xn--ls8h", "xn--a", "bücher.de", "faß.de", "日本.jp",
      "localhost", "127.0.0.1", "0x7f.1", "0177.0.0.1", "4294967295", "4294967296", "1.2.3.4.5", "999.1",
      "[::1]", "[1:2::3]", "[::ffff:1.2.3.4]", "[1:2:3:4:5:6:7:8]", "[::]", "[0:0:1::]", "[1::2::3]",
      "%41.com", "ex%2Ecom", "a b", "a<b", "", "0x", "09.1", "1.0x10", "ＥＸＡＭＰＬＥ.com", "a\u200db.com",
      "\u0627\u0644.com", "x.y.", "foo%00", "[v1.x]", "C:", "c|"};
  static const std::vector<std::string> ports = {"", "", "", ":", ":80", ":443", ":8080", ":65535",
                                                 ":65536", ":0x1", ":21", ":007"};
  static const std::vector<std::string> segments = {
      "a", "b", ".", "..", "%2e", "%2E%2e", ".%2E", "b c", "é", "%zz", "x%20y", "C:", "c|", "{}", "`",
      "'", "", "^", "a^b", "~u", "\\x", "日本", "\t", "%00", ";p=1", "|"};
  static const std::vector<std::string> queries = {"", "", "?", "?a=b", "?'q'", "?a b", "?é", "?a=<>",
                                                   "?`x`", "? "};
  static const std::vector<std::string> fragments = {"", "", "#", "#f", "#a b", "#`x`", "#é", "#<>", "# "};
  static const std::vector<std::string> bases = {"http://example.org/foo/bar?q#f", "https://h:8443/a/b/",
                                                 "file:///C:/dir/file", "sc://host/p/q", "sc:opaque",
                                                 "data:text/plain,x", "file://server/share/x"};
  std::mt19937 random(20251215);
  auto pick = [&random](const std::vector<std::string>& list) -> const std::string& {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
  };
  auto chance = [&random](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  std::vector<Case> cases;
  for (int i = 0; i < count; ++i) {
    std::string input = pick(schemes);
    if (chance(85)) {
      input += pick(slashes);
      if (chance(80)) input += pick(userinfos) + pick(hosts) + pick(ports);
    }
    const int segment_count = std::uniform_int_distribution<int>(0, 4)(random);
    for (int k = 0; k < segment_count; ++k) input += (chance(85) ? "/" : "\\") + pick(segments);
    input += pick(queries) + pick(fragments);
    if (chance(5)) input = " \t" + input + " ";
    Case c{input, std::nullopt};
    if (chance(40)) c.base = pick(bases);
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(NodeDifferential, GeneratedInputsDisagreeOnlyWhereNodeIsOutdated) {
  if (!node_available()) GTEST_SKIP() << "node is not installed: the differential test against Node's URL is skipped";
  const std::vector<Case> cases = generated_cases(4000);
  const Disagreements found = compare_with_node(cases);
  RecordProperty("documented_differences", found.documented);
  RecordProperty("node_faults", found.node_faults);
  std::cout << cases.size() << " generated inputs: " << found.documented << " documented differences, "
            << found.node_faults << " faults of Node\n";
}

}  // namespace
}  // namespace pellanova::url
