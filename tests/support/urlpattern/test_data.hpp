#pragma once
// The web-platform-tests URL Pattern cases beside these tests (or the file PELLANOVA_URLPATTERNTESTDATA
// names), and the reading of one case's arguments into this library's types.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/json.hpp"
#include "support/urlpattern/urlpattern.hpp"

namespace pellanova::urlpattern::testing {

inline std::string repository_data_path() { return PELLANOVA_URLPATTERNTESTDATA_DEFAULT; }

inline std::string data_path() {
  const char* path = std::getenv("PELLANOVA_URLPATTERNTESTDATA");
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
  if (!file) return Json(Json::value_t::discarded);
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(without_lone_surrogates(text.str()), nullptr, false);
}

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
  if (a.init_with_base) return failure("an init record with a base URL");
  if (a.text) return UrlPattern::create(*a.text, a.base_url, a.options);
  return UrlPattern::create(a.init, a.options);
}

}  // namespace pellanova::urlpattern::testing
