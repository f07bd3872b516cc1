#pragma once
// The web-platform-tests URL cases beside these tests, or the file that PELLANOVA_URLTESTDATA names.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/json.hpp"

namespace pellanova::url::testing {

// The copy in the repository, whatever the environment says.
inline std::string repository_data_path() { return PELLANOVA_URLTESTDATA_DEFAULT; }

inline std::string data_path() {
  const char* path = std::getenv("PELLANOVA_URLTESTDATA");
  return path != nullptr && *path != '\0' ? path : repository_data_path();
}

// The parsed file; a discarded value when it cannot be read or parsed.
inline Json load_data(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Json(Json::value_t::discarded);
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(text.str(), nullptr, false);
}

}  // namespace pellanova::url::testing
