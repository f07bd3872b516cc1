#pragma once
// Semantic versions: MAJOR.MINOR.PATCH, optional pre-release identifiers after "-", optional build
// metadata after "+". Ordering follows version precedence; build metadata only breaks ties, so that
// ordering agrees with equality.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace pellanova::support {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers, in order
  std::string build;             // build metadata, empty when absent

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const = default;
};

}  // namespace pellanova::support
