/*
 * Compiles URL patterns into one matcher per URL component and tests URLs against them. A
 * constructor string is tokenized leniently and split into an Init by ConstructorParser;
 * process_init then merges in the base URL, and absent components become "*". Builder::compile
 * tokenizes each component strictly, lets PatternParser build a list of Parts, and derives both
 * the regular expression and the normalised pattern string from that list. Matching brings the
 * input into the same component order and needs each component to match. The protocol is handled
 * before the port and the pathname because their rules depend on it.
 */
#include "support/urlpattern/urlpattern.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>

#include "support/url/host.hpp"
#include "support/url/percent.hpp"

namespace pellanova::urlpattern {
namespace {

// Construction errors travel as this exception inside this file only; the public functions turn it
// into an error value.
struct TypeError {
  std::string message;
};
// Since this never returns, callers can test and carry on without an else, as in using `url->`
// right after the `!url` check.
[[noreturn]] void fail(std::string message) { throw TypeError{std::move(message)}; }

// ---- Code points ------------------------------------------------------------------------------

std::u32string to_code_points(std::string_view text) {
  // Decodes leniently: the defaults are U+FFFD and a length of one byte, so a bad sequence costs
  // one byte and decoding resumes at the next. E2 82 41 gives U+FFFD, U+FFFD, 'A'.
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // counts as ill-formed instead of being read past the end.
    auto cont = [&](std::size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
    char32_t c = 0xFFFD;
    std::size_t length = 1;
    if (b0 < 0x80) {
      c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
      // U+00E9 is C3 A9: (0x03 << 6) | 0x29 = 0xE9. C0 and C1 are left out of the range above
      // because they could only start overlong forms.
      c = ((b0 & 0x1Fu) << 6) | bits(1), length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
      const char32_t v = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
      // Refuses overlong forms and surrogates. The comma ties both assignments to the test, so a
      // refused sequence keeps length 1: ED A0 80 would be 0xD800 and comes out as three U+FFFD.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) c = v, length = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const char32_t v = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      // Four bytes can also be overlong or too large: F4 90 80 80 gives 0x110000, which is above
      // the last code point.
      if (v >= 0x10000 && v <= 0x10FFFF) c = v, length = 4;
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

// Expects a scalar value, since a surrogate would simply be written as three bytes; to_code_points
// never produces one. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The text as a scalar value string: ill-formed UTF-8 becomes U+FFFD.
std::string scalar_values(std::string_view text) {
  // ASCII text is well-formed as it stands, so it is copied without the round trip through code
  // points.
  const bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(text) : to_utf8(to_code_points(text));
}

char32_t first_code_point(std::string_view text) {
  // Four bytes are enough for the longest UTF-8 sequence. The cut may split a following character,
  // which does no harm because just the first one is used. Empty text gives 0, which is not a name
  // code point.
  const std::u32string points = to_code_points(text.substr(0, std::min<std::size_t>(text.size(), 4)));
  return points.empty() ? 0 : points.front();
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The first code point follows a stricter rule than the rest: "a1" is a name, "1a" is not.
// Automatic group names rely on this, as they start with a digit and so cannot equal a written
// name.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// "file" is a special scheme without a default port, so the result has to be tested even after
// is_special_scheme said yes.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// The URL parser drops these three characters before it looks at its input. The callbacks that do
// not go through Url::parse have to do it themselves.
std::string without_tabs_and_newlines(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// ---- Canonicalisation (the encoding callbacks) --------------------------------------------------

using EncodingCallback = std::string (*)(std::string_view);

// Supplies the special scheme and a host for parsing a lone component. The host never reaches a
// result, as callers read back just the path, the query or the fragment.
constexpr std::string_view kDummy = "https://dummy.invalid";

// Puts the value in the scheme position of a complete URL, so the URL parser checks and lowercases
// it: "HTTPS" becomes "https". An empty value is returned before that, as it leaves no scheme to
// parse.
std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  const auto url = url::Url::parse(std::string(value) + "://dummy.invalid/");
  if (!url) fail("Invalid protocol '" + std::string(value) + "'");
  return std::string(url->scheme());
}

std::string canonicalize_userinfo(std::string_view value) {
  std::string out;
  url::detail::percent_encode(value, url::detail::kUserinfo, out);
  return out;
}

// The hostname state of the URL parser with a state override, on a special URL.
std::string canonicalize_hostname(std::string_view value) {
  if (value.empty()) return {};
  const std::string input = without_tabs_and_newlines(value);
  std::string buffer;
  bool inside_brackets = false;
  for (char c : input) {
    // A colon is accepted between brackets alone: "[::1]" passes this test, "a:80" fails.
    if (c == ':' && !inside_brackets) fail("Invalid hostname '" + std::string(value) + "': a port separator");
    // The host ends at these characters and the remainder is dropped without an error:
    // "example.com/x" gives "example.com".
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  // Reached with an empty buffer when the value starts with a terminator, as in "/x", or holds
  // nothing but tabs and newlines.
  if (buffer.empty()) fail("Invalid hostname '" + std::string(value) + "'");
  std::string out;
  if (!url::detail::parse_host(buffer, true, out)) fail("Invalid hostname '" + std::string(value) + "'");
  return out;
}

// PatternParser passes the fixed text between groups, which may be a fragment such as "[" or
// ":1]". So the characters are checked one by one and the address as a whole is not parsed.
std::string canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') fail("Invalid IPv6 hostname '" + std::string(value) + "'");
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  }
  return out;
}

// The port state of the URL parser with a state override: leading digits, at least one.
std::string canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return {};
  const std::string input = without_tabs_and_newlines(value);
  std::size_t digits = 0;
  while (digits < input.size() && is_ascii_digit(static_cast<unsigned char>(input[digits]))) ++digits;
  // Text after the leading digits is ignored, so "8080abc" gives 8080, but a value that starts
  // with something else is an error.
  if (digits == 0) fail("Invalid port '" + std::string(value) + "'");
  std::uint64_t port = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    port = port * 10 + static_cast<std::uint64_t>(input[i] - '0');
    // Testing inside the loop keeps the number small: from at most 65535 one more digit reaches at
    // most 655359, so a digit string of any length fails here before it could overflow.
    if (port > 65535) fail("Invalid port '" + std::string(value) + "': out of range");
  }
  // A port equal to the scheme's default is written as empty, like in a parsed URL: 443 with
  // "https" gives "". An unknown scheme has no default and never compares equal. Below, to_string
  // also drops leading zeros, so "0080" gives "80".
  if (protocol && default_port(*protocol) == static_cast<int>(port)) return {};
  return std::to_string(port);
}

// Fixed text in a port pattern is encoded without knowing the protocol, so 443 stays here.
// UrlPattern::create removes a default port beforehand, when the whole port component equals it.
std::string canonicalize_port_callback(std::string_view value) { return canonicalize_port(value, std::nullopt); }

// The path start state with a state override, on a special URL: '?' and '#' belong to the path, so
// they go in already encoded; a '?' after the value keeps its trailing spaces from being trimmed.
std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  // A value without a leading slash is parsed behind "/-", and those two characters are removed
  // again: "foo" is parsed as "/-foo". The '-' also keeps a leading ".." from being resolved as a
  // dot segment, because "-.." is an ordinary name.
  const bool leading_slash = value.front() == '/';
  std::string input(kDummy);
  if (!leading_slash) input += "/-";
  for (char c : value) {
    if (c == '?') input += "%3F";
    else if (c == '#') input += "%23";
    else input.push_back(c);
  }
  input.push_back('?');
  const auto url = url::Url::parse(input);
  if (!url) fail("Invalid pathname '" + std::string(value) + "'");
  std::string_view path = url->pathname();
  // Dot segments can consume the helper characters: "x/.." is parsed as "/-x/..", which resolves
  // to "/". Then there is one character to remove, not two.
  if (!leading_slash) path.remove_prefix(std::min<std::size_t>(2, path.size()));
  return std::string(path);
}

// The opaque path state of the URL parser.
std::string canonicalize_opaque_pathname(std::string_view value) {
  const std::string input = without_tabs_and_newlines(value);
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '?' || c == '#') break;
    if (c == ' ') {
      // A space stays literal unless it comes directly before '?' or '#'. "a b ?" gives "a b%20":
      // the first space is followed by 'b', the second by '?', and there the loop ends.
      const bool before_query = i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
      out += before_query ? "%20" : " ";
      continue;
    }
    url::detail::percent_encode(std::string_view(&input[i], 1), url::detail::kC0Control, out);
  }
  return out;
}

// '#' goes in encoded because a raw one would end the query. A value without content is returned
// early, so the parser sees a query with at least one character.
std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  std::string input(kDummy);
  input += "/?";
  for (char c : value) {
    if (c == '#') input += "%23";
    else input.push_back(c);
  }
  // With something after the query, its trailing spaces are no longer at the end of the input,
  // where the parser would trim them.
  input.push_back('#');
  const auto url = url::Url::parse(input);
  if (!url) fail("Invalid search '" + std::string(value) + "'");
  const std::string_view search = url->search();
  // The value can vanish in parsing, for example when it is a single tab, and substr(1) on an
  // empty view would throw std::out_of_range.
  return std::string(search.empty() ? search : search.substr(1));
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  std::string input(kDummy);
  input += "/#";
  input += value;
  input.push_back('x');  // keeps trailing spaces from being trimmed
  const auto url = url::Url::parse(input);
  if (!url) fail("Invalid hash '" + std::string(value) + "'");
  std::string_view hash = url->hash();
  // The appended 'x' makes the fragment non-empty, so both the '#' and the 'x' are there to
  // remove: "a " is parsed to "#a%20x" and gives "a%20".
  hash.remove_prefix(1);
  hash.remove_suffix(1);
  return std::string(hash);
}

// ---- Tokenizer -----------------------------------------------------------------------------------

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// `value` leaves out the syntax around it: the ':' of a name, the parentheses of a regular
// expression, the backslash of an escape. `index` still points at that syntax, which lets
// ConstructorParser cut components from the input with their syntax intact.
struct Token {
  TokenType type;
  std::size_t index;  // of the first code point
  std::u32string value;
};

std::vector<Token> tokenize(const std::u32string& input, bool strict) {
  std::vector<Token> tokens;
  // `index` is the start of the token being read and `next_index` the first code point not yet
  // read.
  std::size_t index = 0, next_index = 0;
  char32_t code_point = 0;
  const std::size_t length = input.size();
  // There is no bound check here. Callers make sure that a code point is left, by their loop
  // condition or by comparing with `length - 1`.
  auto get_next = [&] { code_point = input[next_index++]; };
  auto seek = [&](std::size_t at) {
    next_index = at;
    get_next();
  };
  // Records the current `index` as the start of the token and only then advances it, so it has to
  // run before anything else moves `index`.
  auto add = [&](TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    tokens.push_back({type, index, input.substr(value_position, value_length)});
    index = next_position;
  };
  auto add_default_length = [&](TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  };
  auto add_default = [&](TokenType type) { add_default_length(type, next_index, index); };
  // In lenient mode a broken group costs only its opening character, and scanning resumes right
  // behind it. "(é)" becomes InvalidChar "(", Char "é" and Char ")". The position in the strict
  // message counts code points, not bytes.
  auto error = [&](std::size_t next_position, std::size_t value_position, const char* what) {
    if (strict) fail(std::string("Invalid pattern: ") + what + " at " + std::to_string(value_position));
    add_default_length(TokenType::InvalidChar, next_position, value_position);
  };

  while (index < length) {
    seek(index);
    if (code_point == '*') {
      add_default(TokenType::Asterisk);
      continue;
    }
    if (code_point == '+' || code_point == '?') {
      add_default(TokenType::OtherModifier);
      continue;
    }
    if (code_point == '\\') {
      if (index == length - 1) {
        error(next_index, index, "a backslash at the end");
        continue;
      }
      // The value starts behind the backslash, so "\?" becomes an EscapedChar with the value "?",
      // which is not taken for a modifier.
      const std::size_t escaped_index = next_index;
      get_next();
      add_default_length(TokenType::EscapedChar, next_index, escaped_index);
      continue;
    }
    if (code_point == '{') {
      add_default(TokenType::Open);
      continue;
    }
    if (code_point == '}') {
      add_default(TokenType::Close);
      continue;
    }
    if (code_point == ':') {
      std::size_t name_position = next_index;
      const std::size_t name_start = name_position;
      while (name_position < length) {
        seek(name_position);
        // The refused code point was read but not consumed, as `name_position` advances only after
        // a valid one. ":id-x" gives the name "id" and '-' starts the next token.
        if (!is_valid_name_code_point(code_point, name_position == name_start)) break;
        name_position = next_index;
      }
      if (name_position <= name_start) {
        error(name_start, index, "a group name is missing");
        continue;
      }
      add_default_length(TokenType::Name, name_position, name_start);
      continue;
    }
    if (code_point == '(') {
      // Counts open parentheses, starting with the one just read, so that the token ends at the
      // matching ')' and not at the first one.
      int depth = 1;
      std::size_t regexp_position = next_index;
      const std::size_t regexp_start = regexp_position;
      bool failed = false;
      while (regexp_position < length) {
        seek(regexp_position);
        if (code_point >= 0x80) {
          error(regexp_start, index, "a regular expression with a non-ASCII code point");
          failed = true;
          break;
        }
        // The parentheses of the token are the capturing group itself, so they cannot be turned
        // into something like "(?:a)". Nested groups may start with '?'.
        if (regexp_position == regexp_start && code_point == '?') {
          error(regexp_start, index, "a regular expression group that starts with '?'");
          failed = true;
          break;
        }
        if (code_point == '\\') {
          if (regexp_position == length - 1) {
            error(regexp_start, index, "a backslash at the end of a regular expression");
            failed = true;
            break;
          }
          // Takes the escaped code point together with its backslash, so "\(" and "\)" do not
          // change the depth.
          get_next();
          if (code_point >= 0x80) {
            error(regexp_start, index, "a regular expression with a non-ASCII code point");
            failed = true;
            break;
          }
          regexp_position = next_index;
          continue;
        }
        if (code_point == ')') {
          if (--depth == 0) {
            regexp_position = next_index;
            break;
          }
        } else if (code_point == '(') {
          ++depth;
          if (regexp_position == length - 1) {
            error(regexp_start, index, "an unterminated regular expression");
            failed = true;
            break;
          }
          const std::size_t temporary_position = next_index;
          get_next();
          // A nested group has to start with "(?". A capturing one would add a capture without a
          // name and shift the pairing of names and captures that generate_regexp sets up and
          // UrlPattern::result reads.
          if (code_point != '?') {
            error(regexp_start, index, "a capturing group inside a regular expression");
            failed = true;
            break;
          }
          // The look at the next code point was only a peek. Going back lets the loop read the '?'
          // in its turn.
          next_index = temporary_position;
        }
        regexp_position = next_index;
      }
      // error() has already moved `index` past the '(', so the outer loop goes on from there.
      if (failed) continue;
      if (depth != 0) {
        error(regexp_start, index, "an unterminated regular expression");
        continue;
      }
      // `regexp_position` is behind the closing ')', hence the extra 1. For "(\d+)" it is 5 and
      // the start is 1, so the length is 3 and the value "\d+".
      const std::size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        error(regexp_start, index, "an empty regular expression");
        continue;
      }
      add(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    add_default(TokenType::Char);
  }
  add_default_length(TokenType::End, index, index);
  return tokens;
}

// ---- Parts ----------------------------------------------------------------------------------------

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

// `value` is encoded text for FixedText, the source for Regexp, and empty for both wildcards,
// whose source is generated again from the options. `name`, `prefix` and `suffix` are used by
// groups only and stay empty for FixedText; a group has a non-empty name.
struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name, prefix, suffix;
};

// `delimiter` is the character that a plain ":name" cannot run across. `prefix` is the character
// that, standing directly before a group, becomes part of it and is repeated or left out along
// with it.
struct PatternOptions {
  char delimiter = 0;  // 0: none
  char prefix = 0;
  bool ignore_case = false;
};

constexpr PatternOptions kDefaultOptions{};
constexpr PatternOptions kHostnameOptions{'.', 0, false};
// With '/' as prefix, the slash in "/:id?" belongs to the optional group, so the pattern also
// matches when the whole segment is missing.
constexpr PatternOptions kPathnameOptions{'/', '/', false};
constexpr std::string_view kFullWildcardRegexp = ".*";

// Works on bytes: the escaped characters are ASCII and cannot occur inside a multi-byte UTF-8
// sequence. "a.b" becomes "a\.b".
std::string escape_regexp_string(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_pattern_string(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Gives "[^\/]+?" for '/' and "[^]+?" without a delimiter, which in ECMAScript matches one or more
// of any character. add_part compares against this exact text, so both have to get it from here.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  std::string out = "[^";
  if (options.delimiter != 0) out += escape_regexp_string(std::string_view(&options.delimiter, 1));
  out += "]+?";
  return out;
}

std::string_view modifier_string(Modifier m) {
  switch (m) {
    case Modifier::ZeroOrMore: return "*";
    case Modifier::Optional: return "?";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

// Meant for one use: parse() moves the parts out at the end. The Token pointers that its helpers
// hand out point into tokens_, which must therefore not change while parsing. Fixed text collects
// in pending_ so that adjacent characters and escapes are encoded as one run, which matters for
// callbacks that judge the whole text, like the hostname one.
class PatternParser {
 public:
  PatternParser(std::string_view input, const PatternOptions& options, EncodingCallback encode)
      : tokens_(tokenize(to_code_points(input), true)), options_(options), encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::vector<Part> parse() {
    while (index_ < tokens_.size()) {
      // A character is taken first because it may turn out to be the prefix of a group. If no
      // group follows, it is used as fixed text further down.
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::string prefix = char_token != nullptr ? to_utf8(char_token->value) : std::string();
        // Only the component's own prefix character is attached to the group. In the pathname
        // "/a:b" the 'a' joins the pending text, which gives the fixed text "/a" followed by a
        // group without a prefix.
        if (!prefix.empty() && !(options_.prefix != 0 && prefix.size() == 1 && prefix[0] == options_.prefix)) {
          pending_ += prefix;
          prefix.clear();
        }
        maybe_add_pending();
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, "", modifier);
        continue;
      }
      const Token* fixed = char_token;
      if (fixed == nullptr) fixed = try_consume(TokenType::EscapedChar);
      if (fixed != nullptr) {
        pending_ += to_utf8(fixed->value);
        continue;
      }
      if (try_consume(TokenType::Open) != nullptr) {
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        consume_required(TokenType::Close);
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
        continue;
      }
      // No rule matched, so this has to be the end. Consuming End moves index_ past the last token
      // and stops the loop, while a stray token such as a lone '}' or '+' throws.
      maybe_add_pending();
      consume_required(TokenType::End);
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::OtherModifier)) return t;
    return try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::Regexp);
    // After a name, '*' is left alone so that it can be read as the modifier: ":a*" is a repeated
    // group. Without a name it is the wildcard itself, and in "**" the second one is its modifier.
    if (name_token == nullptr && t == nullptr) t = try_consume(TokenType::Asterisk);
    return t;
  }
  void consume_required(TokenType type) {
    if (try_consume(type) != nullptr) return;
    // The index is clamped so that a token can be reported even at the end of the list. For "{a"
    // that token is End, and the quoted text is empty.
    const Token& t = tokens_[std::min(index_, tokens_.size() - 1)];
    fail("Invalid pattern: unexpected '" + to_utf8(t.value) + "' at " + std::to_string(t.index));
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* t = try_consume(TokenType::Char);
      if (t == nullptr) t = try_consume(TokenType::EscapedChar);
      if (t == nullptr) break;
      result += to_utf8(t->value);
    }
    return result;
  }
  // Has to run before a group is appended, or the text in front of it would land behind it.
  // Without pending text it adds nothing, so callers need not check.
  void maybe_add_pending() {
    if (pending_.empty()) return;
    std::string encoded = encode_(pending_);
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(encoded), Modifier::None, {}, {}, {}});
  }

  void add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token != nullptr) {
      if (modifier_token->value == U"?") modifier = Modifier::Optional;
      else if (modifier_token->value == U"*") modifier = Modifier::ZeroOrMore;
      else if (modifier_token->value == U"+") modifier = Modifier::OneOrMore;
    }
    // Braces without a group or modifier are plain text and join the run around them: "a{b}c"
    // becomes the single fixed text "abc". The suffix is empty here, because consume_text has
    // already taken all of the text as prefix.
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::None) {
      pending_ += prefix;
      return;
    }
    maybe_add_pending();
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      // "{}?" has nothing to repeat and produces no part.
      if (prefix.empty()) return;
      parts_.push_back({PartType::FixedText, encode_(prefix), modifier, {}, {}, {}});
      return;
    }
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::Asterisk) regexp_value = kFullWildcardRegexp;
    else regexp_value = to_utf8(regexp_or_wildcard->value);
    PartType type = PartType::Regexp;
    // A regular expression typed out in the generated form is treated as the wildcard it equals:
    // "(.*)" becomes FullWildcard. It therefore does not count for has_regexp_groups, and the
    // pattern string can use the short form.
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) name = to_utf8(name_token->value);
    else name = std::to_string(next_numeric_name_++);
    // Fixed text parts have an empty name, so they never collide with a group.
    if (std::ranges::any_of(parts_, [&](const Part& p) { return p.name == name; }))
      fail("Invalid pattern: duplicate group name '" + name + "'");
    // Prefix and suffix are often empty, so an encoding callback has to accept an empty string and
    // give one back. It may also throw, which refuses the whole pattern.
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name), encode_(prefix), encode_(suffix)});
  }

  std::vector<Token> tokens_;
  PatternOptions options_;
  EncodingCallback encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

// Emits exactly one capturing group per entry in the returned names, in the same order; other
// groups are written as "(?:". Capture n + 1 therefore belongs to name n. The anchors make the
// expression cover the whole component.
std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const PatternOptions& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const Part& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_string(part.modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) value = segment_wildcard_regexp(options);
    else if (part.type == PartType::FullWildcard) value = kFullWildcardRegexp;
    // Without prefix and suffix a repeated group is written as "((?:v)*)", not "(v)*", so the
    // capture holds the whole repeated text instead of the last round.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
        result += "(" + value + ")";
        result += modifier_string(part.modifier);
      } else {
        result += "((?:" + value + ")";
        result += modifier_string(part.modifier);
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix), suffix = escape_regexp_string(part.suffix);
    if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
      result += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      result += modifier_string(part.modifier);
      continue;
    }
    // Repetitions are separated by suffix plus prefix, while the outermost pair stays outside the
    // capture. With V for the segment expression, "/:a+" gives "(?:\/((?:V)(?:\/(?:V))*))", so
    // "/x/y" captures "x/y".
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    // The expression above requires one round, which is already right for '+'. For '*' the whole
    // group becomes optional.
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

// Writes the parts back as a normalised pattern. Most of the work is deciding where braces,
// escapes or the long form of a wildcard are needed, because the shortest text would be read as
// something else when parsed again.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  const std::string_view prefix_code_point =
      options.prefix != 0 ? std::string_view(&options.prefix, 1) : std::string_view();
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_string(part.modifier);
      continue;
    }
    // Groups never have an empty name, so the first character exists. A leading digit marks an
    // automatic name, which is not written out.
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    // A suffix, or a prefix other than the component's own prefix character, is tied to its group
    // only by braces, as in "{a:b}?".
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_code_point);
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None &&
        next != nullptr && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        // Text that could continue the name has to be kept apart: group "a" followed by the text
        // "b" is written "{:a}b", since ":ab" would be a single name.
        needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        // An unnamed group is written as "(...)" or "*", and right after ":a" it would be taken
        // for the expression or modifier of that name. So ":a" followed by "(x)" is written
        // "{:a}(x)".
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::FixedText &&
        !previous->value.empty() && !prefix_code_point.empty() && previous->value.back() == options.prefix) {
      // The '/' before the group is fixed text here, as in "/{:a}". Without braces it would be
      // read as the prefix of the group.
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // '*' is usable only where it cannot be taken for a modifier of the part before it. Directly
      // after an unmodified group, or behind a name, the wildcard is written as "(.*)".
      if (!custom_name && (previous == nullptr || previous->type == PartType::FixedText ||
                           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      // Inside the braces the suffix follows the name directly. The backslash ends the name, as in
      // "{:a\bc}" for name "a" and suffix "bc".
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace

// ---- Components -------------------------------------------------------------------------------------

struct Builder {
  using Compiled = UrlPattern::CompiledComponent;

  // The regular expression and the pattern string are built from the same parts, so both see text
  // that is already encoded. Refusals by the regular expression engine are reported with the
  // generated source, not with the text the caller wrote.
  static Compiled compile(std::string_view input, EncodingCallback encode, const PatternOptions& options) {
    const std::vector<Part> parts = PatternParser(input, options, encode).parse();
    auto [source, names] = generate_regexp(parts, options);
    auto regex = Regex::compile(source, options.ignore_case);
    if (!regex) {
      const bool unsupported = regex.error().kind == RegexError::Kind::Unsupported;
      fail(std::string(unsupported ? "Unsupported" : "Invalid") + " regular expression /" + source +
           "/: " + regex.error().message);
    }
    Compiled out;
    out.pattern = generate_pattern_string(parts, options);
    out.regex = std::move(*regex);
    out.names = std::move(names);
    out.has_regexp_groups = std::ranges::any_of(parts, [](const Part& p) { return p.type == PartType::Regexp; });
    // A lone "*" without modifier accepts any value, so CompiledComponent::test can answer without
    // running the expression.
    if (parts.size() == 1 && parts[0].type == PartType::FullWildcard && parts[0].modifier == Modifier::None &&
        parts[0].prefix.empty() && parts[0].suffix.empty()) {
      out.shape = Compiled::Shape::Anything;
    } else if (!options.ignore_case && parts.size() <= 1 &&
               std::ranges::all_of(parts, [](const Part& p) { return p.type == PartType::FixedText && p.modifier == Modifier::None; })) {
      out.shape = Compiled::Shape::Exactly;
      // No parts means an empty pattern, which matches just the empty string. Comparing strings is
      // valid only when case matters, hence the ignore_case test above.
      out.exactly = parts.empty() ? std::string() : parts[0].value;
    }
    return out;
  }

  // Runs the compiled protocol against the special schemes instead of comparing text, so
  // "http{s}?" and "*" count as special too.
  static bool matches_special_scheme(const Compiled& protocol) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
      if (protocol.regex.exec(scheme)) return true;
    return false;
  }
};

namespace {

// ---- Constructor string parser --------------------------------------------------------------------

enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

// Splits a constructor string into components with a state machine over lenient tokens.
// component_start_ marks the token where the current component begins, and change_state stores the
// text from there up to index_. When it only becomes clear later what a stretch of tokens was, the
// parser rewinds to that mark and reads it again in another state.
class ConstructorParser {
 public:
  explicit ConstructorParser(std::string_view input)
      : input_(to_code_points(input)), tokens_(tokenize(input_, false)) {}

  Init parse() {
    while (index_ < tokens_.size()) {
      // Each round advances by one token unless change_state or rewind sets this to 0. Then the
      // token at the new position is examined by the new state instead of being skipped.
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        if (state_ == State::Init) {
          rewind();
          // No protocol was found up to the end, so the string is relative and is read again from
          // its start: "#top" is a hash, "?q" a search, "foo" a pathname. The skip of 1 leaves out
          // the '#' or '?'.
          if (is_hash_prefix()) change_state(State::Hash, 1);
          else if (is_search_prefix()) change_state(State::Search, 1);
          else change_state(State::Pathname, 0);
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          // The end came without '@' or a path, so everything since the authority began is the
          // host, possibly with a port.
          rewind_and_set_state(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        // Delimiters inside braces do not split components. Tokens are passed over until the depth
        // is back at 0.
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          // A ':' shows that there is a protocol, which is then read again from the start. The ':'
          // of a group such as ":id" is part of a Name token and does not count.
          if (is_char(index_, U':')) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_char(index_, U':')) {
            // Has to run before change_state, because it reads the protocol text between
            // component_start_ and index_. Without "//" a special scheme still leads to an
            // authority, while another one goes straight to the pathname.
            compute_protocol_matches_special_scheme();
            State next = State::Pathname;
            std::size_t skip = 1;
            if (is_char(index_ + 1, U'/') && is_char(index_ + 2, U'/')) {
              next = State::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          // An '@' proves that credentials come first, so the stretch is read again as a username.
          // If a '/', '?' or '#' comes earlier, it is read again as a hostname.
          if (is_char(index_, U'@')) rewind_and_set_state(State::Username);
          else if (is_char(index_, U'/') || is_search_prefix() || is_hash_prefix())
            rewind_and_set_state(State::Hostname);
          break;
        case State::Username:
          if (is_char(index_, U':')) change_state(State::Password, 1);
          else if (is_char(index_, U'@')) change_state(State::Hostname, 1);
          break;
        case State::Password:
          if (is_char(index_, U'@')) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          // Between brackets a ':' belongs to an IPv6 address and does not start the port.
          if (is_char(index_, U'[')) ++ipv6_bracket_depth_;
          else if (is_char(index_, U']')) --ipv6_bracket_depth_;
          else if (is_char(index_, U':') && ipv6_bracket_depth_ == 0) change_state(State::Port, 1);
          else if (is_char(index_, U'/')) change_state(State::Pathname, 0);
          else if (is_search_prefix()) change_state(State::Search, 1);
          else if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Port:
          // The '/' is not skipped because it is part of the pathname, whereas '?' and '#' are
          // separators and are left out of their components.
          if (is_char(index_, U'/')) change_state(State::Pathname, 0);
          else if (is_search_prefix()) change_state(State::Search, 1);
          else if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Pathname:
          if (is_search_prefix()) change_state(State::Search, 1);
          else if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done:
          break;
      }
      index_ += increment_;
    }
    if (result_[Component::Hostname] && !result_[Component::Port]) result_[Component::Port] = "";
    return std::move(result_);
  }

 private:
  // Init, Authority and Done have no component, so leaving them stores no text.
  static std::optional<Component> component_of(State s) {
    switch (s) {
      case State::Protocol: return Component::Protocol;
      case State::Username: return Component::Username;
      case State::Password: return Component::Password;
      case State::Hostname: return Component::Hostname;
      case State::Port: return Component::Port;
      case State::Pathname: return Component::Pathname;
      case State::Search: return Component::Search;
      case State::Hash: return Component::Hash;
      default: return std::nullopt;
    }
  }
  static bool one_of(State s, std::initializer_list<State> states) { return std::ranges::find(states, s) != states.end(); }

  // Order matters: the text of the old state is cut while index_ is still at the delimiter, then
  // skipped components are filled in, and only then does the position move. `skip` is the number
  // of delimiter tokens to leave out.
  void change_state(State new_state, std::size_t skip) {
    if (auto component = component_of(state_)) result_[*component] = make_component_string();
    if (state_ != State::Init && new_state != State::Done) {
      using enum State;
      if (one_of(state_, {Protocol, Authority, Username, Password}) && one_of(new_state, {Port, Pathname, Search, Hash}) &&
          !result_[Component::Hostname]) {
        result_[Component::Hostname] = "";
      }
      if (one_of(state_, {Protocol, Authority, Username, Password, Hostname, Port}) && one_of(new_state, {Search, Hash}) &&
          !result_[Component::Pathname]) {
        result_[Component::Pathname] = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (one_of(state_, {Protocol, Authority, Username, Password, Hostname, Port, Pathname}) && new_state == Hash &&
          !result_[Component::Search]) {
        result_[Component::Search] = "";
      }
    }
    state_ = new_state;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }
  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }
  // Looking ahead or behind may leave the list. The End token returned then has an empty value,
  // which no is_char test matches.
  const Token& safe_token(std::size_t index) const { return index < tokens_.size() ? tokens_[index] : tokens_.back(); }
  bool is_char(std::size_t index, char32_t value) const {
    const Token& t = safe_token(index);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    // '?', '+' and '*' have token types of their own and are refused here unless they were
    // escaped; is_search_prefix deals with a bare '?' separately.
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool is_search_prefix() const {
    if (is_char(index_, U'?')) return true;
    // A bare '?' is a modifier when it follows something that can be modified. It starts the
    // search in "/a?b" but makes the group optional in "/:a?b".
    if (tokens_[index_].value != U"?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return !(previous == TokenType::Name || previous == TokenType::Regexp || previous == TokenType::Close ||
             previous == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_char(index_, U'#'); }
  // Cuts the original input instead of joining token values, which have lost their colons,
  // parentheses and backslashes. index_ has to be a valid token position.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return to_utf8(std::u32string_view(input_).substr(start, end - start));
  }
  void compute_protocol_matches_special_scheme() {
    const auto protocol = Builder::compile(make_component_string(), canonicalize_protocol, kDefaultOptions);
    protocol_matches_special_scheme_ = Builder::matches_special_scheme(protocol);
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  Init result_;
  // Both positions count tokens, not code points; Token::index leads back to the input.
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

// ---- Init processing ----------------------------------------------------------------------------------

enum class InitType { Pattern, Url };

// For a pattern, the base URL is meant literally, so a base path "/a+b" is inherited as "/a\+b"
// and its '+' does not act as a modifier.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::Pattern) return std::string(input);
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  // In a pattern, the leading slash may be escaped or be the first character in braces.
  return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

std::string_view raw_query(const url::Url& url) {
  const std::string_view search = url.search();
  return search.empty() ? search : search.substr(1);
}
std::string_view raw_fragment(const url::Url& url) {
  const std::string_view hash = url.hash();
  return hash.empty() ? hash : hash.substr(1);
}

// `result` holds the starting values (all present for a match, none for a pattern).
Init process_init(const Init& init, InitType type, Init result) {
  using C = Component;
  // Looks at what the caller gave, not at `result`, so a component inherited from the base does
  // not stop the next one from being inherited.
  auto has = [&](C c) { return init[c].has_value(); };
  std::optional<url::Url> base;
  if (init.base_url) {
    base = url::Url::parse(*init.base_url);
    if (!base) fail("Invalid base URL '" + *init.base_url + "'");
    // A component is inherited only if it and the ones before it were not given. With just a
    // pathname given, protocol, hostname and port come from the base, while search and hash do
    // not.
    if (!has(C::Protocol)) result[C::Protocol] = process_base_url_string(base->scheme(), type);
    // Credentials are inherited only when matching an input. In a pattern they stay absent and
    // later become "*", so a base URL does not restrict them.
    if (type != InitType::Pattern && !has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Username))
      result[C::Username] = process_base_url_string(base->username(), type);
    if (type != InitType::Pattern && !has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Username) &&
        !has(C::Password))
      result[C::Password] = process_base_url_string(base->password(), type);
    if (!has(C::Protocol) && !has(C::Hostname)) result[C::Hostname] = process_base_url_string(base->hostname(), type);
    // A port is empty or made of digits, so there is nothing to escape.
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port)) result[C::Port] = std::string(base->port());
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Pathname))
      result[C::Pathname] = process_base_url_string(base->pathname(), type);
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Pathname) && !has(C::Search))
      result[C::Search] = process_base_url_string(raw_query(*base), type);
    if (!has(C::Protocol) && !has(C::Hostname) && !has(C::Port) && !has(C::Pathname) && !has(C::Search) && !has(C::Hash))
      result[C::Hash] = process_base_url_string(raw_fragment(*base), type);
  }
  const bool pattern = type == InitType::Pattern;
  if (has(C::Protocol)) {
    std::string_view stripped = *init[C::Protocol];
    if (stripped.ends_with(':')) stripped.remove_suffix(1);
    // Pattern text is kept as written, because encoding it now would damage its syntax;
    // PatternParser encodes the fixed pieces later. Text to be matched is canonicalised at once.
    // The other components follow the same split.
    result[C::Protocol] = pattern ? std::string(stripped) : canonicalize_protocol(stripped);
  }
  if (has(C::Username)) result[C::Username] = pattern ? *init[C::Username] : canonicalize_userinfo(*init[C::Username]);
  if (has(C::Password)) result[C::Password] = pattern ? *init[C::Password] : canonicalize_userinfo(*init[C::Password]);
  if (has(C::Hostname)) result[C::Hostname] = pattern ? *init[C::Hostname] : canonicalize_hostname(*init[C::Hostname]);
  // This is the given or the inherited protocol, so it can be read only after both have been
  // settled. The default port and the kind of pathname below depend on it.
  const std::string protocol = result[C::Protocol].value_or("");
  if (has(C::Port)) result[C::Port] = pattern ? *init[C::Port] : canonicalize_port(*init[C::Port], protocol);
  if (has(C::Pathname)) {
    std::string pathname = *init[C::Pathname];
    if (base && base->can_be_base() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      if (const auto slash = base_path.rfind('/'); slash != std::string::npos) {
        // Replaces what follows the last slash of the base path: base "/a/b" with "c" gives
        // "/a/c". Escaping does not touch '/', so the search for it works on pattern text as well.
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    if (!pattern) {
      // Without a known protocol the pathname is treated as hierarchical, like that of a special
      // scheme.
      pathname = is_special_scheme(protocol) || protocol.empty() ? canonicalize_pathname(pathname)
                                                                 : canonicalize_opaque_pathname(pathname);
    }
    result[C::Pathname] = std::move(pathname);
  }
  if (has(C::Search)) {
    std::string_view stripped = *init[C::Search];
    if (stripped.starts_with('?')) stripped.remove_prefix(1);
    result[C::Search] = pattern ? std::string(stripped) : canonicalize_search(stripped);
  }
  if (has(C::Hash)) {
    std::string_view stripped = *init[C::Hash];
    if (stripped.starts_with('#')) stripped.remove_prefix(1);
    result[C::Hash] = pattern ? std::string(stripped) : canonicalize_hash(stripped);
  }
  return result;
}

// Replaces ill-formed UTF-8 before anything is parsed. Absent components stay absent, which
// process_init tells apart from empty ones.
Init sanitized(const Init& init) {
  Init out;
  for (std::size_t i = 0; i < kComponents; ++i)
    if (init.components[i]) out.components[i] = scalar_values(*init.components[i]);
  if (init.base_url) out.base_url = scalar_values(*init.base_url);
  return out;
}

// Also recognises the bracket behind a brace or a backslash. The answer selects the hostname
// callback that accepts parts of an address.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

}  // namespace

// ---- The pattern ----------------------------------------------------------------------------------------

Result<Init> parse_constructor_string(std::string_view input) {
  try {
    return ConstructorParser(scalar_values(input)).parse();
  } catch (const TypeError& error) {
    return failure(error.message);
  }
}

Result<UrlPattern> UrlPattern::create(std::string_view pattern, std::optional<std::string_view> base_url,
                                      Options options) {
  auto init = parse_constructor_string(pattern);
  if (!init) return failure(init.error());
  // Without a base URL nothing could supply the protocol, and it would silently become "*".
  if (!base_url && !(*init)[Component::Protocol])
    return failure("A relative pattern needs a base URL: '" + std::string(pattern) + "'");
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const Init& input, Options options) {
  using C = Component;
  try {
    Init init = process_init(sanitized(input), InitType::Pattern, Init{});
    // Components that neither the caller nor the base URL gave match anything. An empty string is
    // a given value and stays empty.
    for (auto& component : init.components)
      if (!component) component = "*";
    const std::string& protocol = *init[C::Protocol];
    if (is_special_scheme(protocol) && default_port(protocol) &&
        *init[C::Port] == std::to_string(*default_port(protocol))) {
      // A parsed URL reports its default port as empty, so "https" with "443" has to be compiled
      // as empty to match. This works only for a literal scheme: "http{s}?" is not equal to any
      // scheme name and keeps its port.
      init[C::Port] = "";
    }
    std::array<CompiledComponent, kComponents> parts;
    auto set = [&](C c, EncodingCallback encode, const PatternOptions& o) {
      try {
        parts[static_cast<std::size_t>(c)] = Builder::compile(*init[c], encode, o);
      } catch (const TypeError& error) {
        // Puts the name of the component in front of the message, since the inner error does not
        // know which one was being compiled.
        fail(std::string(kComponentNames[static_cast<std::size_t>(c)]) + ": " + error.message);
      }
    };
    set(C::Protocol, canonicalize_protocol, kDefaultOptions);
    set(C::Username, canonicalize_userinfo, kDefaultOptions);
    set(C::Password, canonicalize_userinfo, kDefaultOptions);
    set(C::Hostname, hostname_pattern_is_ipv6(*init[C::Hostname]) ? canonicalize_ipv6_hostname : canonicalize_hostname,
        kHostnameOptions);
    set(C::Port, canonicalize_port_callback, kDefaultOptions);
    // ignore_case reaches the pathname, search and hash only; the components set above use options
    // where it is off.
    PatternOptions compile_options = kDefaultOptions;
    compile_options.ignore_case = options.ignore_case;
    // parts[0] is the protocol and has to be compiled by now. A pattern that can match a special
    // scheme gets path rules with '/' as delimiter; otherwise the path is opaque and ":a" can run
    // across slashes.
    if (Builder::matches_special_scheme(parts[0])) {
      PatternOptions path_options = kPathnameOptions;
      path_options.ignore_case = options.ignore_case;
      set(C::Pathname, canonicalize_pathname, path_options);
    } else {
      set(C::Pathname, canonicalize_opaque_pathname, compile_options);
    }
    set(C::Search, canonicalize_search, compile_options);
    set(C::Hash, canonicalize_hash, compile_options);
    return UrlPattern(std::move(parts));
  } catch (const TypeError& error) {
    return failure(error.message);
  }
}

bool UrlPattern::has_regexp_groups() const {
  return std::ranges::any_of(components_, [](const CompiledComponent& c) { return c.has_regexp_groups; });
}

bool UrlPattern::CompiledComponent::test(std::string_view value) const {
  switch (shape) {
    case Shape::Anything: return true;
    case Shape::Exactly: return value == exactly;
    case Shape::Regex: break;
  }
  // An expression that goes past Regex::step_limit gives false as well, so here it counts as no
  // match.
  return regex.exec(value);
}

// Needs no captures, so it can use the shortcuts of CompiledComponent::test. `values` has to be in
// Component order.
bool UrlPattern::matches(const std::array<std::string_view, kComponents>& values) const {
  for (std::size_t i = 0; i < kComponents; ++i)
    if (!components_[i].test(values[i])) return false;
  return true;
}

bool UrlPattern::matches(const Values& values, std::array<Regex::Captures, kComponents>* captures) const {
  for (std::size_t i = 0; i < kComponents; ++i) {
    // Runs the expression even for components with a shortcut shape, because only the expression
    // yields captures. After a mismatch the later captures are left unfilled, and callers drop
    // them all.
    if (!components_[i].regex.exec(values[i], captures != nullptr ? &(*captures)[i] : nullptr)) return false;
  }
  return true;
}

namespace {

using Values = std::array<std::string, kComponents>;

// The order has to be that of Component, because values, compiled components and captures share
// one index.
Values values_of(const url::Url& url) {
  return {std::string(url.scheme()),   std::string(url.username()), std::string(url.password()),
          std::string(url.hostname()), std::string(url.port()),     std::string(url.pathname()),
          std::string(raw_query(url)), std::string(raw_fragment(url))};
}

std::optional<url::Url> parse_input(std::string_view input, std::optional<std::string_view> base_url) {
  std::optional<url::Url> base;
  if (base_url) {
    base = url::Url::parse(*base_url);
    // An invalid base URL means no match, even if `input` is absolute and would parse without it.
    if (!base) return std::nullopt;
  }
  return url::Url::parse(input, base ? &*base : nullptr);
}

std::optional<Values> values_of(const Init& input) {
  try {
    Init start;
    // Missing components start out empty here, not as "*", since this describes one concrete URL.
    // It matches a pattern that allows the component to be empty.
    for (auto& component : start.components) component = "";
    const Init processed = process_init(sanitized(input), InitType::Url, std::move(start));
    Values values;
    for (std::size_t i = 0; i < kComponents; ++i) values[i] = processed.components[i].value_or("");
    return values;
  } catch (const TypeError&) {
    // Input that cannot be canonicalised, such as a port out of range, counts as not matching
    // instead of being reported.
    return std::nullopt;
  }
}

}  // namespace

MatchResult UrlPattern::result(Values& values, std::array<Regex::Captures, kComponents>& captures,
                               std::vector<Input> inputs) const {
  MatchResult out;
  out.inputs = std::move(inputs);
  for (std::size_t i = 0; i < kComponents; ++i) {
    ComponentResult& r = out.components[i];
    const auto& names = components_[i].names;
    for (std::size_t g = 0; g < names.size(); ++g) {
      // Capture 0 is the whole match, so group g is found at g + 1. A group that took no part, or
      // one beyond the end of the captures, gives nullopt.
      const auto& capture = g + 1 < captures[i].size() ? captures[i][g + 1] : std::nullopt;
      r.groups.emplace_back(names[g], capture ? std::optional<std::string>(std::string(*capture)) : std::nullopt);
    }
    // The captures are views into values[i], so the string may be moved only after the groups
    // above have been copied. Moving a short string would leave them pointing at its old storage.
    r.input = std::move(values[i]);
  }
  return out;
}

bool UrlPattern::test(const url::Url& url) const {
  // Passes views of the URL's own components, so testing makes no copies.
  return matches({url.scheme(), url.username(), url.password(), url.hostname(), url.port(), url.pathname(),
                  raw_query(url), raw_fragment(url)});
}

bool UrlPattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  const auto parsed = parse_input(url, base_url);
  return parsed && test(*parsed);
}

bool UrlPattern::test(const Init& input) const {
  const auto values = values_of(input);
  if (!values) return false;
  std::array<std::string_view, kComponents> views;
  // The views point into `values`, which therefore has to stay alive until matches() returns.
  std::ranges::copy(*values, views.begin());
  return matches(views);
}

std::optional<MatchResult> UrlPattern::exec(std::string_view url, std::optional<std::string_view> base_url) const {
  const auto parsed = parse_input(url, base_url);
  if (!parsed) return std::nullopt;
  // Holds the text that the captures point into, so it has to outlive them until result() has
  // copied the groups.
  Values values = values_of(*parsed);
  std::array<Regex::Captures, kComponents> captures;
  if (!matches(values, &captures)) return std::nullopt;
  std::vector<Input> inputs{std::string(url)};
  if (base_url) inputs.emplace_back(std::string(*base_url));
  return result(values, captures, std::move(inputs));
}

Result<std::optional<MatchResult>> UrlPattern::exec(const Init& input, std::optional<std::string_view> base_url) const {
  // Misuse is an error, whereas input that is invalid or does not match is a successful result
  // holding no match. The init record carries a base URL of its own.
  if (base_url) return failure("A base URL cannot be given with an init record to match");
  auto values = values_of(input);
  if (!values) return std::optional<MatchResult>();
  std::array<Regex::Captures, kComponents> captures;
  if (!matches(*values, &captures)) return std::optional<MatchResult>();
  return std::optional<MatchResult>(result(*values, captures, {input}));
}

}  // namespace pellanova::urlpattern
