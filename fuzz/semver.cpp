// Semantic versions: a version that reads writes back to a text that reads to the same version, and
// compares equal to itself.
#include "fuzz/fuzz.hpp"
#include "support/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pellanova::support::SemVer;
  auto version = SemVer::parse(pellanova::fuzz::text(data, size));
  if (!version) return 0;
  auto again = SemVer::parse(version->to_string());
  pellanova::fuzz::require(again && *again == *version && (*again <=> *version) == 0,
                           "written version reads back the same: " + version->to_string());
  return 0;
}
