/*
 * Parses, prints and orders semantic versions. Parsing peels the text from the right: build
 * metadata after the first "+", then pre-release identifiers after the first "-" of the rest, and
 * what remains must be three numbers. It refuses leading zeros in the numbers and in numeric
 * pre-release identifiers, and the ordering relies on that to compare such identifiers as text.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <charconv>

namespace pellanova::support {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

Result<std::uint64_t> parse_number(std::string_view text, const char* what) {
  if (!is_digits(text)) return failure(std::string("invalid ") + what + " version number: \"" + std::string(text) + "\"");
  // A lone "0" is a valid number, while "01" is refused.
  if (text.size() > 1 && text[0] == '0') {
    return failure(std::string("invalid leading zero in ") + what + " version number");
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The text is known to be all digits by now, so what fails here is a value too large for 64
  // bits, such as 18446744073709551616.
  if (error != std::errc() || end != text.data() + text.size()) {
    return failure(std::string("value of ") + what + " version number exceeds u64::MAX");
  }
  return value;
}

// Splits `text` at `separator` into its pieces (an empty text gives one empty piece).
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    // With no separator left, substr has already taken the whole rest. "1.2." gives "1", "2" and
    // an empty piece, and that empty piece is what makes parse refuse a trailing dot.
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    // Digits of equal length order as text just as they do by value, so "10" comes before "11" and
    // no identifier is too long to compare.
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one: "1" comes before "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer version;
  if (text.empty()) return failure("empty string, expected a semver version");
  // Build metadata is cut off first because it may itself contain "-": in "1.0.0+a-b" the dash
  // does not start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    for (const auto piece : split(build, '.')) {
      if (!is_identifier(piece)) return failure("invalid build metadata: \"" + std::string(build) + "\"");
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const auto pre = text.substr(dash + 1);
    for (const auto piece : split(pre, '.')) {
      // The leading zero rule covers all-digit pieces only: "01" fails, while "0" and "0a" pass.
      // Build metadata has no such rule, so "1.0.0+001" is accepted.
      if (!is_identifier(piece) || (is_digits(piece) && piece.size() > 1 && piece[0] == '0')) {
        return failure("invalid pre-release identifier: \"" + std::string(pre) + "\"");
      }
      version.pre.emplace_back(piece);
    }
    text = text.substr(0, dash);
  }
  const auto numbers = split(text, '.');
  if (numbers.size() != 3) return failure("unexpected version form: \"" + std::string(text) + "\", expected MAJOR.MINOR.PATCH");
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = parse_number(numbers[i], names[i]);
    if (!number) return failure(std::move(number.error()));
    *fields[i] = *number;
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) {
    text += i == 0 ? '-' : '.';
    text += pre[i];
  }
  if (!build.empty()) text += '+' + build;
  return text;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A version with pre-release identifiers comes before the same version without them.
  if (pre.empty() != other.pre.empty()) return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const auto common = std::min(pre.size(), other.pre.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifier(pre[i], other.pre[i]); c != 0) return c;
  }
  // When the shared identifiers tie, the shorter list comes first: "1.0.0-alpha" before
  // "1.0.0-alpha.1".
  if (auto c = pre.size() <=> other.pre.size(); c != 0) return c;
  // Compared as plain text, so build "10" sorts before build "9".
  return build.compare(other.build) <=> 0;
}

}  // namespace pellanova::support
