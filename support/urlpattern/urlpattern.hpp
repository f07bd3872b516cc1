#pragma once
// URL patterns as web browsers read and match them (the WHATWG URL Pattern Standard): a pattern is
// made from a pattern string ("https://*.example.com/books/:id") or from an init record of component
// patterns, optionally against a base URL; each component becomes a regular expression (regex.hpp)
// over that component of a URL canonicalised by support/url. Construction errors are values, never
// exceptions; matching never fails, it only matches or not.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"
#include "support/url/url.hpp"
#include "support/urlpattern/regex.hpp"

namespace pellanova::urlpattern {

// The components of a URL pattern, in the standard's order.
enum class Component { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr std::size_t kComponents = 8;
inline constexpr std::array<std::string_view, kComponents> kComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// A URLPatternInit: each member that is present; for a pattern, component patterns, and for a
// match, component values.
struct Init {
  std::array<std::optional<std::string>, kComponents> components;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](Component c) { return components[static_cast<std::size_t>(c)]; }
  const std::optional<std::string>& operator[](Component c) const { return components[static_cast<std::size_t>(c)]; }
};

struct Options {
  bool ignore_case = false;
};

// What a match gives for one component: the canonical value matched and each group by name (a
// group that took no part in the match has no value).
struct ComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// The input of a match as given: a URL text or an init record.
using Input = std::variant<std::string, Init>;

struct MatchResult {
  std::vector<Input> inputs;  // the input, and the base URL text when one was given
  std::array<ComponentResult, kComponents> components;
  const ComponentResult& operator[](Component c) const { return components[static_cast<std::size_t>(c)]; }
};

class UrlPattern {
 public:
  // A pattern string (with a base URL where it is relative), or an init record. The error texts say
  // which component or which rule failed.
  static Result<UrlPattern> create(std::string_view pattern, std::optional<std::string_view> base_url = std::nullopt,
                                   Options options = {});
  static Result<UrlPattern> create(const Init& init, Options options = {});

  // The normalised pattern string of a component.
  const std::string& pattern(Component c) const { return components_[static_cast<std::size_t>(c)].pattern; }
  bool has_regexp_groups() const;

  // Whether a URL (text, against an optional base text) matches; an unparseable URL does not.
  bool test(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const url::Url& url) const;
  bool test(const Init& input) const;

  // The match with its groups, or nullopt. An init record given with a base URL text is an error,
  // as in the standard.
  std::optional<MatchResult> exec(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  Result<std::optional<MatchResult>> exec(const Init& input, std::optional<std::string_view> base_url = std::nullopt) const;

 private:
  struct CompiledComponent {
    std::string pattern;
    Regex regex;
    std::vector<std::string> names;
    bool has_regexp_groups = false;
    // For a test without groups: "*" matches anything, a fixed text only itself; others use `regex`.
    enum class Shape { Regex, Anything, Exactly } shape = Shape::Regex;
    std::string exactly;
    bool test(std::string_view value) const;
  };
  explicit UrlPattern(std::array<CompiledComponent, kComponents> components) : components_(std::move(components)) {}

  using Values = std::array<std::string, kComponents>;
  bool matches(const Values& values, std::array<Regex::Captures, kComponents>* captures) const;
  bool matches(const std::array<std::string_view, kComponents>& values) const;
  MatchResult result(Values& values, std::array<Regex::Captures, kComponents>& captures, std::vector<Input> inputs) const;
  friend struct Builder;

  std::array<CompiledComponent, kComponents> components_;
};

// The steps of the standard that tests and callers may want on their own.
// Parses a constructor string into an init record of component patterns.
Result<Init> parse_constructor_string(std::string_view input);

}  // namespace pellanova::urlpattern
