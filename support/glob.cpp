#include "support/glob.hpp"

#include <cstddef>

namespace pellanova::support {

namespace {

// Length in bytes of the UTF-8 sequence that starts at `text[at]` (1 for a stray byte).
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return at + length <= text.size() ? length : 1;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
  // Every text is a valid pattern; the result type leaves room for richer syntax.
  return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
  const std::string_view pattern = pattern_;
  std::size_t p = 0, t = 0;
  // Where to resume after the last '*': the pattern position after it and the text position it
  // has swallowed up to.
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p;
        t += sequence_length(text, t);
        continue;
      }
      const std::size_t length = sequence_length(pattern, p);
      if (text.compare(t, length, pattern.substr(p, length)) == 0) {
        p += length;
        t += length;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last '*' swallow one more character and retry from there.
    star_t += sequence_length(text, star_t);
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pellanova::support
