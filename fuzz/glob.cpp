// Label globs: input is "PATTERN\nTEXT". Every pattern that compiles matches its own text ('*' matches
// itself, '?' matches one character).
#include "fuzz/fuzz.hpp"
#include "support/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  auto [pattern, text] = fuzz::split(fuzz::text(data, size));
  auto glob = support::Glob::compile(pattern);
  if (!glob) return 0;
  glob->matches(text);
  fuzz::require(glob->matches(pattern), "a pattern matches itself: " + std::string(pattern));
  return 0;
}
