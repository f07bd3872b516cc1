/*
 * Compiles a regular expression into a small instruction program and runs it with a backtracking
 * matcher. Regex::compile decodes the source to code points, parses them into a tree of Nodes, and
 * lets the Compiler flatten that tree into Insts, while character sets go into a side table that
 * instructions address by index. Regex::exec then tries the program at successive start positions,
 * keeping captures and loop registers in one slot array and undoing changes through a stack of
 * Frames. When case is ignored, pattern characters and sets are folded while parsing and input
 * characters while matching, so both sides must use the same fold().
 */
#include "support/urlpattern/regex.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace pellanova::urlpattern {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kInfinity = std::numeric_limits<std::uint32_t>::max();
// Counted repetitions copy their body, so a short text can ask for a huge program: (?:ab){60000}
// would need 120,000 Char instructions. Compiler::emit refuses to grow past this number.
constexpr std::size_t kMaxProgram = 50'000;  // instructions, after counted repetitions are expanded

// ---- UTF-8 ------------------------------------------------------------------------------------

// The code point at text[i] and its length; an ill-formed byte reads as U+FFFD of length 1.
inline char32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
  // The caller must pass i < text.size(), since this byte is read unchecked; the later bytes are
  // bounds-checked by continuation().
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  auto continuation = [&](std::size_t k) {
    return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
  char32_t c = 0xFFFD;
  length = 1;
  // The lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of
  // ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF && continuation(1)) {
    c = ((b0 & 0x1Fu) << 6) | byte(1);
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF && continuation(1) && continuation(2)) {
    // For example E2 82 AC gives (0x2 << 12) | (0x02 << 6) | 0x2C = 0x20AC. Overlong forms (below
    // 0x800) and surrogates are rejected after assembly, and length then stays 1, so the following
    // bytes are read again on their own.
    c = ((b0 & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) length = 3;
    else c = 0xFFFD;
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
    c = ((b0 & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (c >= 0x10000 && c <= kMaxCodePoint) length = 4;
    else c = 0xFFFD;
  }
  return c;
}

// The start of the code point that ends at `end` (end > 0).
inline std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Backs over at most three continuation bytes, the longest tail a sequence can have.
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++k) --start;
  std::size_t length = 0;
  decode(text, start, length);
  // Decoding forward again confirms that the sequence really ends at `end`. If it doesn't, as with
  // a stray continuation byte, the last byte counts as a character of its own, just as decode()
  // would step over it. Greedy backtracking relies on this agreement between the two directions.
  return start + length == end ? start : end - 1;
}

// ---- Sets of code points ----------------------------------------------------------------------

struct CharSet {
  // contains(), complement() and intersect() depend on this order. Code that appends to the vector
  // directly has to call normalize() afterwards unless it adds ranges in order and with gaps.
  std::vector<std::pair<char32_t, char32_t>> ranges;  // sorted, disjoint, not adjacent

  static CharSet of(char32_t lo, char32_t hi) { return CharSet{{{lo, hi}}}; }
  bool contains(char32_t c) const {
    if (ranges.size() <= 4) {
      for (const auto& [lo, hi] : ranges)
        if (c >= lo && c <= hi) return true;
      return false;
    }
    // Finds the first range that begins after c; the range before it is the only one that can hold
    // c.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->second;
  }
  void normalize() {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (const auto& r : ranges) {
      // The + 1 joins ranges that merely touch, so a-c and d-f become a-f. The max keeps the
      // longer end when one range lies inside another, as c-d does in a-z.
      if (!merged.empty() && r.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, r.second);
      else merged.push_back(r);
    }
    ranges = std::move(merged);
  }
  void add(const CharSet& other) {
    ranges.insert(ranges.end(), other.ranges.begin(), other.ranges.end());
    normalize();
  }
  CharSet complement() const {
    CharSet out;
    // `next` is the lowest code point not yet covered. For 0-9 the result is 0..0x2F and
    // 0x3A..0x10FFFF; a range starting at 0 or ending at the maximum leaves no empty piece behind.
    char32_t next = 0;
    for (const auto& [lo, hi] : ranges) {
      if (lo > next) out.ranges.push_back({next, lo - 1});
      next = hi + 1;
    }
    if (next <= kMaxCodePoint) out.ranges.push_back({next, kMaxCodePoint});
    return out;
  }
  CharSet intersect(const CharSet& other) const {
    CharSet out;
    std::size_t i = 0, j = 0;
    while (i < ranges.size() && j < other.ranges.size()) {
      const char32_t lo = std::max(ranges[i].first, other.ranges[j].first);
      const char32_t hi = std::min(ranges[i].second, other.ranges[j].second);
      if (lo <= hi) out.ranges.push_back({lo, hi});
      // The range that ends first can't overlap anything further in the other set, so it is the
      // one to leave. On equal ends either may go first; the leftover one yields lo > hi on the
      // next round and is skipped.
      if (ranges[i].second < other.ranges[j].second) ++i;
      else ++j;
    }
    return out;
  }
  CharSet subtract(const CharSet& other) const { return intersect(other.complement()); }
};

// Simple case folding (what `i` with `v` compares).
inline char32_t fold(char32_t c) {
  // ASCII is handled without calling ICU because this runs for each input character when case is
  // ignored.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Lists the code points that folding changes, so that fold_set needn't fold every member of a
// large set one by one.
struct FoldTable {
  std::vector<std::pair<char32_t, char32_t>> changed;  // code point -> its folding, where they differ
  CharSet changed_set;
};
const FoldTable& fold_table() {
  // Built on first use by a walk over the whole code point range, then shared by all threads;
  // initialization of a local static is thread-safe. It is reached only through fold_set, so
  // patterns that respect case don't pay for it.
  static const FoldTable table = [] {
    FoldTable t;
    for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
      // Skips the surrogates, which decode() can't produce.
      if (c == 0xD800) c = 0xE000;
      const char32_t f = fold(c);
      if (f != c) {
        t.changed.push_back({c, f});
        t.changed_set.ranges.push_back({c, c});
      }
    }
    t.changed_set.normalize();
    return t;
  }();
  return table;
}

// The set of the foldings of the members of `set`.
CharSet fold_set(const CharSet& set) {
  const FoldTable& table = fold_table();
  // Members that fold to themselves are kept as ranges and the rest are replaced by their
  // foldings: for A-C the subtraction leaves nothing and the loop adds a, b and c, which
  // normalize() joins into a-c.
  CharSet out = set.subtract(table.changed_set);
  for (const auto& [c, f] : table.changed)
    if (set.contains(c)) out.ranges.push_back({f, f});
  out.normalize();
  return out;
}

CharSet digit_set() { return CharSet::of('0', '9'); }
// Must agree with Matcher::is_word, or \w and \b would disagree about what a word is. The ranges
// are written in sorted order because they aren't normalized here.
CharSet word_set() {
  CharSet s{{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}};
  return s;
}
CharSet space_set() {
  CharSet s{{{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
             {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}}};
  return s;
}
bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// ---- Syntax tree -------------------------------------------------------------------------------

struct Node {
  // Empty matches without consuming anything. Sequence and Alternation hold their parts in order,
  // while Group and Repeat have exactly one child.
  enum class Type { Empty, Char, Any, Set, Sequence, Alternation, Group, Repeat, LineStart, LineEnd, WordBoundary, NotWordBoundary };
  Type type = Type::Empty;
  char32_t code_point = 0;
  std::uint32_t set = 0;        // Set: index into the set table
  int capture = -1;             // Group: capture number, -1 for (?:)
  std::uint32_t min = 0, max = 0;
  bool greedy = true;
  int first_capture = 0, end_capture = 0;  // captures numbered inside this node: [first, end)
  std::vector<Node> children;
};

// Thrown by the Parser and the Compiler to leave their recursion at once; Regex::compile catches
// it and returns the error as a value.
struct Failure {
  RegexError error;
};

// A recursive descent parser: disjunction() calls alternative(), which calls term(), which calls
// group() and so back to disjunction(). pos_ counts code points in text_, not bytes of the source.
// Each parsing method leaves pos_ just after what it consumed, and errors leave by exception.
class Parser {
 public:
  Parser(std::string_view source, bool ignore_case, std::vector<CharSet>& sets)
      : ignore_case_(ignore_case), sets_(sets) {
    for (std::size_t i = 0; i < source.size();) {
      std::size_t length = 0;
      text_.push_back(decode(source, i, length));
      i += length;
    }
  }

  Node parse() {
    Node node = disjunction();
    // alternative() stops at ')' without consuming it. Inside a group the group takes it, so one
    // that is left over here has no opening parenthesis.
    if (!at_end()) syntax("Unmatched ')'");
    // Can't be checked when the escape is read, since \1 may precede its group. A number without a
    // group is a syntax error, so \1 alone is reported as invalid but (a)\1 as unsupported.
    if (max_backreference_ > captures_) syntax("Invalid escape");
    if (max_backreference_ > 0) unsupported("backreferences");
    return node;
  }
  int captures() const { return captures_; }

 private:
  [[noreturn]] void syntax(std::string message) { throw Failure{{RegexError::Kind::Syntax, std::move(message)}}; }
  [[noreturn]] void unsupported(std::string what) {
    throw Failure{{RegexError::Kind::Unsupported, "not supported by this engine: " + std::move(what)}};
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Past the end it returns a value that equals no code point, so callers can compare without a
  // separate bounds check.
  char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : 0xFFFFFFFF; }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  Node disjunction() {
    // The capture count before and after parsing a node tells which groups lie inside it, which
    // the Compiler needs to clear them on repeated iterations.
    const int first = captures_;
    std::vector<Node> alternatives;
    alternatives.push_back(alternative());
    while (eat('|')) alternatives.push_back(alternative());
    Node node;
    if (alternatives.size() == 1) node = std::move(alternatives.front());
    else {
      node.type = Node::Type::Alternation;
      node.children = std::move(alternatives);
    }
    node.first_capture = first;
    node.end_capture = captures_;
    return node;
  }

  Node alternative() {
    const int first = captures_;
    Node node;
    node.type = Node::Type::Sequence;
    while (!at_end() && peek() != '|' && peek() != ')') node.children.push_back(term());
    node.first_capture = first;
    node.end_capture = captures_;
    return node;
  }

  Node term() {
    const int first = captures_;
    Node atom;
    bool assertion = false;
    const char32_t c = peek();
    // Assertions are picked out before the general escapes, because \b here is a word boundary,
    // while inside a class it is a backspace.
    if (c == '^' || c == '$') {
      ++pos_;
      atom.type = c == '^' ? Node::Type::LineStart : Node::Type::LineEnd;
      assertion = true;
    } else if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      atom.type = peek(1) == 'b' ? Node::Type::WordBoundary : Node::Type::NotWordBoundary;
      pos_ += 2;
      assertion = true;
    } else if (c == '(') {
      ++pos_;
      atom = group();
    } else if (c == '[') {
      ++pos_;
      atom = set_node(class_expression());
    } else if (c == '.') {
      ++pos_;
      atom.type = Node::Type::Any;
    } else if (c == '*' || c == '+' || c == '?') {
      syntax("Nothing to repeat");
    } else if (c == '{') {
      std::uint32_t min = 0, max = 0;
      // Reads ahead without consuming, just to choose the message: a complete quantifier such as
      // {2} has nothing before it to repeat, while any other brace is a stray one.
      if (quantifier_braces(min, max, false)) syntax("Nothing to repeat");
      syntax("Lone quantifier brackets");
    } else if (c == '}' || c == ']') {
      syntax("Lone quantifier brackets");
    } else if (c == '\\') {
      ++pos_;
      atom = atom_escape();
    } else {
      ++pos_;
      atom = char_node(c);
    }
    atom.first_capture = first;
    atom.end_capture = captures_;

    std::uint32_t min = 0, max = 0;
    if (eat('*')) max = kInfinity;
    else if (eat('+')) min = 1, max = kInfinity;
    else if (eat('?')) max = 1;
    else if (peek() == '{') {
      if (!quantifier_braces(min, max, true)) syntax("Incomplete quantifier");
    } else {
      return atom;
    }
    // ^, $, \b and \B consume nothing and can't take a quantifier. A second quantifier, as in a**,
    // is not seen here; the next call of term() rejects it.
    if (assertion) syntax("Nothing to repeat");
    if (min > max) syntax("numbers out of order in {} quantifier");
    Node repeat;
    repeat.type = Node::Type::Repeat;
    repeat.min = min;
    repeat.max = max;
    // A '?' right after the quantifier makes it lazy, so a+? takes as few as it can.
    repeat.greedy = !eat('?');
    repeat.first_capture = first;
    repeat.end_capture = captures_;
    repeat.children.push_back(std::move(atom));
    return repeat;
  }

  // "{n}", "{n,}" or "{n,m}" at the current position; consumed only when `consume`.
  bool quantifier_braces(std::uint32_t& min, std::uint32_t& max, bool consume) {
    std::size_t p = pos_ + 1;
    auto number = [&](std::uint32_t& value) {
      const std::size_t start = p;
      std::uint64_t v = 0;
      while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
        // Saturates at kInfinity instead of wrapping, so a long row of digits can't turn into a
        // small count.
        v = std::min<std::uint64_t>(v * 10 + (text_[p] - '0'), kInfinity);
        ++p;
      }
      value = static_cast<std::uint32_t>(v);
      return p > start;
    };
    // The lower bound is required, so {,5} is not a quantifier. With {3} max equals min, with {3,}
    // it is kInfinity. min and max may have been written even when the result is false.
    if (!number(min)) return false;
    max = min;
    if (p < text_.size() && text_[p] == ',') {
      ++p;
      if (!number(max)) max = kInfinity;
    }
    if (p >= text_.size() || text_[p] != '}') return false;
    if (consume) pos_ = p + 1;
    return true;
  }

  Node group() {
    if (eat('?')) {
      if (eat(':')) {
        Node inner = disjunction();
        if (!eat(')')) syntax("Unterminated group");
        Node node;
        node.type = Node::Type::Group;
        node.children.push_back(std::move(inner));
        return node;
      }
      if (peek() == '=' || peek() == '!') unsupported("lookahead assertions");
      // Must come before the '<' is eaten below, or (?<=a) would be read as a group with a bad
      // name.
      if (peek() == '<' && (peek(1) == '=' || peek(1) == '!')) unsupported("lookbehind assertions");
      if (!eat('<')) syntax("Invalid group");
      // A named group is a numbered group too; matching uses only its number.
      std::u32string name;
      while (!at_end() && peek() != '>') {
        const char32_t c = text_[pos_++];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
        const bool part = letter || (c >= '0' && c <= '9') || (c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE));
        const bool start = letter || (c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START));
        if (name.empty() ? !start : !part) syntax("Invalid capture group name");
        name.push_back(c);
      }
      if (name.empty() || !eat('>')) syntax("Invalid capture group name");
      // A name may occur once in the whole pattern, even across different alternatives.
      if (std::ranges::find(group_names_, name) != group_names_.end()) syntax("Duplicate capture group name");
      group_names_.push_back(std::move(name));
    }
    // Numbered before its contents are parsed, so groups count by their opening parenthesis: in
    // ((a)b) the outer group is 1 and the inner one 2.
    const int number = ++captures_;
    Node inner = disjunction();
    if (!eat(')')) syntax("Unterminated group");
    Node node;
    node.type = Node::Type::Group;
    node.capture = number;
    node.children.push_back(std::move(inner));
    return node;
  }

  Node char_node(char32_t c) {
    Node node;
    node.type = Node::Type::Char;
    // Folded once here, so at match time only the input character needs folding.
    node.code_point = ignore_case_ ? fold(c) : c;
    return node;
  }
  Node set_node(CharSet set) {
    Node node;
    node.type = Node::Type::Set;
    // The index is final because sets are only appended, and the Compiler copies it into the
    // instruction.
    node.set = static_cast<std::uint32_t>(sets_.size());
    sets_.push_back(std::move(set));
    return node;
  }
  CharSet maybe_fold(CharSet set) const { return ignore_case_ ? fold_set(set) : set; }

  // After '\' outside a class.
  Node atom_escape() {
    if (at_end()) syntax("\\ at end of pattern");
    const char32_t c = peek();
    if (auto set = class_escape()) return set_node(std::move(*set));
    if (c == 'k') {
      // Both outcomes are errors; the search for a named group only decides whether it is reported
      // as a syntax error or as an unsupported feature.
      if (group_names_.empty() && !saw_named_group_later()) syntax("Invalid named reference");
      unsupported("backreferences");
    }
    if (c >= '1' && c <= '9') {
      std::uint64_t n = 0;
      while (peek() >= '0' && peek() <= '9') n = std::min<std::uint64_t>(n * 10 + (text_[pos_++] - '0'), 1u << 30);
      max_backreference_ = std::max(max_backreference_, static_cast<int>(n));
      // A placeholder that doesn't reach the Compiler: having recorded a number above 0, parse()
      // will throw in any case.
      return Node{};
    }
    return char_node(character_escape(false));
  }

  // \d \D \s \S \w \W (consumed), or nullopt. Property escapes are refused.
  std::optional<CharSet> class_escape() {
    const char32_t c = peek();
    CharSet set;
    switch (c) {
      case 'd': case 'D': set = digit_set(); break;
      case 's': case 'S': set = space_set(); break;
      case 'w': case 'W': set = word_set(); break;
      case 'p': case 'P': unsupported("Unicode property escapes");
      default: return std::nullopt;
    }
    ++pos_;
    // Folding has to come before the complement. U+212A folds to 'k', so if the complement were
    // folded instead, 'k' would enter \W and a word character would match it.
    set = maybe_fold(std::move(set));
    if (c == 'D' || c == 'S' || c == 'W') set = set.complement();
    return set;
  }

  static int hex(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
  }
  // Moves pos_ only when all digits are present; on failure `value` holds a partial number that
  // must not be used.
  bool hex_digits(std::size_t count, char32_t& value) {
    value = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const int h = hex(peek(k));
      if (h < 0) return false;
      value = value * 16 + static_cast<char32_t>(h);
    }
    pos_ += count;
    return true;
  }

  // A CharacterEscape (the '\' consumed); `in_class` also allows the class-only escapes.
  char32_t character_escape(bool in_class) {
    const char32_t c = peek();
    ++pos_;
    switch (c) {
      case 'f': return 0x0C;
      case 'n': return 0x0A;
      case 'r': return 0x0D;
      case 't': return 0x09;
      case 'v': return 0x0B;
      case 'c': {
        const char32_t letter = peek();
        if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
          ++pos_;
          // Maps a letter of either case to its control character: J is 74 and j is 106, and both
          // leave 10, a line feed.
          return letter % 32;
        }
        syntax("Invalid unicode escape");
      }
      case '0':
        // \0 followed by a digit is refused, which rules out octal escapes.
        if (peek() >= '0' && peek() <= '9') syntax("Invalid decimal escape");
        return 0;
      case 'x': {
        char32_t value = 0;
        if (!hex_digits(2, value)) syntax("Invalid escape");
        return value;
      }
      case 'u': {
        char32_t value = 0;
        if (eat('{')) {
          std::size_t digits = 0;
          while (hex(peek()) >= 0) {
            value = value * 16 + static_cast<char32_t>(hex(peek()));
            ++pos_;
            // Checked after every digit, so the value can't overflow however many digits or
            // leading zeros follow.
            if (value > kMaxCodePoint) syntax("Invalid Unicode escape");
            ++digits;
          }
          if (digits == 0 || !eat('}')) syntax("Invalid Unicode escape");
          return value;
        }
        if (!hex_digits(4, value)) syntax("Invalid Unicode escape");
        if (value >= 0xD800 && value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
          const std::size_t back = pos_;
          pos_ += 2;
          char32_t low = 0;
          if (hex_digits(4, low) && low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
          // The second escape was no low surrogate, so it is left to be parsed on its own. The
          // lone high surrogate is returned as it is and can't match, since decode() yields no
          // surrogates.
          pos_ = back;
        }
        return value;
      }
      default: break;
    }
    static constexpr std::u32string_view kSyntax = U"^$\\.*+?()[]{}|/";
    // A backslash before any other character is an error rather than that character itself, so \-
    // is accepted inside a class but not outside.
    if (kSyntax.find(c) != std::u32string_view::npos) return c;
    static constexpr std::u32string_view kClassReserved = U"&-!#%,:;<=>@`~";
    if (in_class && kClassReserved.find(c) != std::u32string_view::npos) return c;
    if (in_class && c == 'b') return 0x08;
    syntax("Invalid escape");
  }

  // ---- classes (the `v` flag's ClassSetExpression), after '[' ----
  struct Operand {
    CharSet set;          // folded when ignoring case
    bool single = false;  // one ClassSetCharacter, which may begin a range
    // The character as written, not folded, because range_from has to compare the original ends.
    char32_t character = 0;
  };

  bool at_operator() const { return (peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-'); }
  bool at_range() const { return peek() == '-' && peek(1) != '-'; }

  // A range whose low end has been read.
  CharSet range_from(char32_t low) {
    ++pos_;  // '-'
    const Operand high = class_operand();
    if (!high.single) syntax("Invalid character class");
    // The order is tested before folding. [Z-a] is valid as 0x5A <= 0x61, but folding the ends
    // first would turn it into z-a and reject it.
    if (high.character < low) syntax("Range out of order in character class");
    return maybe_fold(CharSet::of(low, high.character));
  }

  // What follows the first operand decides the kind of class: an intersection, a subtraction or a
  // union. The kinds can't be mixed at one level, and ranges belong to unions, so [a-z&&b] fails
  // while [[a-z]&&b] works. A nested class comes back through class_operand().
  CharSet class_expression() {
    const bool negated = eat('^');
    CharSet set;
    // An empty class gives an empty set, which matches nothing; [^] is its complement and matches
    // any character, line terminators included.
    if (peek() != ']') {
      Operand first = class_operand();
      if (peek() == '&' && peek(1) == '&') {
        set = std::move(first.set);
        while (peek() == '&' && peek(1) == '&') {
          pos_ += 2;
          if (peek() == '&') syntax("Invalid set operation in character class");
          set = set.intersect(class_operand().set);
        }
      } else if (peek() == '-' && peek(1) == '-') {
        set = std::move(first.set);
        // Operands are applied from left to right. A different operator after this loop ends up at
        // the check for ']' and is reported there.
        while (peek() == '-' && peek(1) == '-') {
          pos_ += 2;
          set = set.subtract(class_operand().set);
        }
      } else {
        set = first.single && at_range() ? range_from(first.character) : std::move(first.set);
        while (peek() != ']' && !at_end()) {
          if (at_operator()) syntax("Invalid set operation in character class");
          Operand next = class_operand();
          set.add(next.single && at_range() ? range_from(next.character) : next.set);
        }
      }
    }
    if (!eat(']')) syntax("Unterminated character class");
    // Complemented only when the whole class is built and folded, for the same reason as in
    // class_escape().
    return negated ? set.complement() : set;
  }

  // One ClassSetOperand: a nested class, a class escape or one ClassSetCharacter.
  Operand class_operand() {
    if (at_end()) syntax("Unterminated character class");
    const char32_t c = peek();
    if (c == '[') {
      ++pos_;
      // `single` stays false, so a nested class can't be the end of a range; the same holds for \d
      // and its kin below.
      return {class_expression()};
    }
    char32_t value = 0;
    if (c == '\\') {
      ++pos_;
      if (at_end()) syntax("\\ at end of pattern");
      if (auto set = class_escape()) return {std::move(*set)};
      if (peek() == 'q') unsupported("class string disjunctions (\\q{...})");
      value = character_escape(true);
    } else {
      static constexpr std::u32string_view kClassSyntax = U"()[]{}/-\\|";
      if (kClassSyntax.find(c) != std::u32string_view::npos) syntax("Invalid character in character class");
      static constexpr std::u32string_view kDouble = U"&!#$%*+,.:;<=>?@^`~";
      // Doubled punctuation such as !! is reserved in this syntax; one such character by itself is
      // an ordinary member.
      if (kDouble.find(c) != std::u32string_view::npos && peek(1) == c)
        syntax("Invalid set operation in character class");
      ++pos_;
      value = c;
    }
    return {maybe_fold(CharSet::of(value, value)), true, value};
  }

  std::vector<char32_t> text_;
  std::size_t pos_ = 0;
  bool ignore_case_;
  std::vector<CharSet>& sets_;
  int captures_ = 0;
  int max_backreference_ = 0;
  std::vector<std::u32string> group_names_;

  bool saw_named_group_later() const {
    // Scans the raw text without regard to escapes or classes. Lookbehind openings are excluded
    // because they also begin with (?<.
    for (std::size_t i = pos_; i + 2 < text_.size(); ++i)
      if (text_[i] == '(' && text_[i + 1] == '?' && text_[i + 2] == '<' && (i + 3 >= text_.size() || (text_[i + 3] != '=' && text_[i + 3] != '!'))) return true;
    return false;
  }
};

}  // namespace

// ---- Program ------------------------------------------------------------------------------------

enum class Op : std::uint8_t { Char, Any, Set, Split, Jump, Save, LineStart, LineEnd, WordBoundary, NotWordBoundary, Mark, Progress, Reset, Repeat, Match };

struct Inst {
  Op op;
  Op atom = Op::Char;  // Repeat: what one step matches (Char, Any or Set)
  bool greedy = true;
  std::uint32_t a = 0, b = 0;  // Char: code point; Set: set; Split: preferred, other; Jump: target; Save/Mark/Progress: slot; Reset: first, end slot; Repeat: atom value
  std::uint32_t min = 0, max = 0;
};

// Filled in by Regex::compile and read through const references while matching, so the working
// state of a match lives elsewhere, in Scratch.
struct Regex::Program {
  std::vector<Inst> code;
  std::vector<CharSet> sets;
  std::size_t groups = 0;     // capture groups, not counting the whole match
  std::size_t slots = 0;      // 2 * (groups + 1) capture slots, then loop registers
  bool ignore_case = false;
  bool anchored = false;      // begins with '^': only a match at the start is possible
};

namespace {

// Emits code depth first. Targets not yet known are patched afterwards through instruction
// indexes, not pointers, since the vector may move as it grows. For (a|b)* the captures take slots
// 0 to 3 and the loop register is slot 4.
class Compiler {
 public:
  // Loop registers are slots after the capture slots, from `register_base` on.
  Compiler(Regex::Program& program, std::size_t register_base) : p_(program), register_base_(register_base) {}

  void emit_all(const Node& root) {
    // Slots 0 and 1 hold the bounds of the whole match, as if it were group 0. Regex::compile
    // relies on this being the first instruction when it looks for '^' at index 1.
    emit({Op::Save, Op::Char, true, 0});
    node(root);
    emit({Op::Save, Op::Char, true, 1});
    emit({Op::Match});
  }
  std::size_t registers() const { return registers_; }

 private:
  std::uint32_t emit(Inst inst) {
    if (p_.code.size() >= kMaxProgram) {
      throw Failure{{RegexError::Kind::Unsupported, "not supported by this engine: an expression this large"}};
    }
    p_.code.push_back(inst);
    return static_cast<std::uint32_t>(p_.code.size() - 1);
  }
  std::uint32_t here() const { return static_cast<std::uint32_t>(p_.code.size()); }

  void node(const Node& n) {
    switch (n.type) {
      case Node::Type::Empty: return;
      case Node::Type::Char: emit({Op::Char, Op::Char, true, n.code_point}); return;
      case Node::Type::Any: emit({Op::Any}); return;
      case Node::Type::Set: emit({Op::Set, Op::Char, true, n.set}); return;
      case Node::Type::LineStart: emit({Op::LineStart}); return;
      case Node::Type::LineEnd: emit({Op::LineEnd}); return;
      case Node::Type::WordBoundary: emit({Op::WordBoundary}); return;
      case Node::Type::NotWordBoundary: emit({Op::NotWordBoundary}); return;
      case Node::Type::Sequence:
        for (const Node& child : n.children) node(child);
        return;
      case Node::Type::Group:
        if (n.capture >= 0) emit({Op::Save, Op::Char, true, static_cast<std::uint32_t>(2 * n.capture)});
        node(n.children.front());
        if (n.capture >= 0) emit({Op::Save, Op::Char, true, static_cast<std::uint32_t>(2 * n.capture + 1)});
        return;
      case Node::Type::Alternation: {
        std::vector<std::uint32_t> jumps;
        for (std::size_t i = 0; i < n.children.size(); ++i) {
          if (i + 1 < n.children.size()) {
            // Each alternative but the last is preceded by a Split that prefers it and falls back
            // to the next one, so the leftmost alternative that leads to a match wins. The jumps
            // past the rest are patched once the end is known.
            const std::uint32_t split = emit({Op::Split});
            p_.code[split].a = here();
            node(n.children[i]);
            jumps.push_back(emit({Op::Jump}));
            p_.code[split].b = here();
          } else {
            node(n.children[i]);
          }
        }
        for (std::uint32_t j : jumps) p_.code[j].a = here();
        return;
      }
      case Node::Type::Repeat: repeat(n); return;
    }
  }

  void iteration(const Node& atom) {
    // Clears groups inside the body before each iteration, so that (?:(a)|b)* on "ab" ends with
    // group 1 unset. Groups are numbered from 1, hence the + 1: with one group before the body and
    // two in it (first 1, end 3), slots 4 to 7 are reset.
    if (atom.end_capture > atom.first_capture) {
      emit({Op::Reset, Op::Char, true, static_cast<std::uint32_t>(2 * (atom.first_capture + 1)),
            static_cast<std::uint32_t>(2 * (atom.end_capture + 1))});
    }
    node(atom);
  }

  void repeat(const Node& n) {
    const Node& atom = n.children.front();
    if (n.max == 0) return;
    // An atom that consumes exactly one character needs no loop: one instruction does the
    // counting, and the matcher can keep a single frame for the entire run. Such atoms hold no
    // captures and can't match emptily, so Reset and Progress aren't needed.
    if (atom.type == Node::Type::Char || atom.type == Node::Type::Any || atom.type == Node::Type::Set) {
      Inst inst{Op::Repeat};
      inst.atom = atom.type == Node::Type::Char ? Op::Char : atom.type == Node::Type::Any ? Op::Any : Op::Set;
      inst.a = atom.type == Node::Type::Char ? atom.code_point : atom.set;
      inst.min = n.min;
      inst.max = n.max;
      inst.greedy = n.greedy;
      emit(inst);
      return;
    }
    // Required iterations are plain copies without a progress check, since they have to be passed
    // even when they match nothing.
    for (std::uint32_t k = 0; k < n.min; ++k) iteration(atom);
    if (n.max == n.min) return;
    // Each compiled copy of a nested repeat takes its own register. Reusing it for successive
    // iterations at one level is fine, because Mark sets it anew before each Progress.
    const auto reg = static_cast<std::uint32_t>(register_base_ + registers_++);
    auto split = [&](std::uint32_t at, std::uint32_t body, std::uint32_t out) {
      // The matcher tries `a` first, so swapping the two targets is all that separates greedy from
      // lazy.
      p_.code[at].a = n.greedy ? body : out;
      p_.code[at].b = n.greedy ? out : body;
    };
    // Progress fails an iteration that ends where it began. Without it a body that can match
    // emptily, as in (?:a?)*, would loop forever at one position.
    auto guarded_iteration = [&] {
      emit({Op::Mark, Op::Char, true, reg});
      iteration(atom);
      emit({Op::Progress, Op::Char, true, reg});
    };
    if (n.max == kInfinity) {
      const std::uint32_t loop = emit({Op::Split});
      guarded_iteration();
      emit({Op::Jump, Op::Char, true, loop});
      split(loop, loop + 1, here());
      return;
    }
    std::vector<std::uint32_t> splits;
    for (std::uint32_t k = n.min; k < n.max; ++k) {
      splits.push_back(emit({Op::Split}));
      guarded_iteration();
    }
    // Every optional copy leaves to the same place: (?:ab){1,3} becomes one required copy and two
    // optional ones, and declining the first optional copy skips the second as well.
    for (std::uint32_t s : splits) split(s, s + 1, here());
  }

  Regex::Program& p_;
  std::size_t register_base_;
  std::size_t registers_ = 0;
};

// ---- Matching -----------------------------------------------------------------------------------

constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();

enum class Outcome { Match, NoMatch, TooCostly };

// Branch, Greedy and Lazy are choices to resume from; Restore undoes a slot write. For Greedy and
// Lazy, pc is the Repeat instruction itself, and matching goes on at the one after it.
struct Frame {
  enum Kind : std::uint32_t { Branch, Restore, Greedy, Lazy };
  Kind kind;
  std::uint32_t pc;  // Restore: the slot
  std::size_t pos;   // Restore: the old value
  std::size_t aux;   // Greedy: the lowest position; Lazy: the count so far
};

// The matcher's working memory, kept per thread so that a match allocates nothing once warm.
struct Scratch {
  std::vector<std::size_t> slots;
  std::vector<Frame> stack;
};
// All Matchers on a thread share these vectors, so just one may be in use at a time. Regex::exec
// reads the slots before it returns, and no later run disturbs them.
thread_local Scratch scratch;

class Matcher {
 public:
  Matcher(const Regex::Program& p, std::string_view input)
      : p_(p), in_(input), slots_(scratch.slots), stack_(scratch.stack) {
    slots_.assign(p.slots, kUnset);
  }

  // Tries one start position. Slots and stack begin afresh, but steps_ carries over, so the step
  // limit covers all start positions of one exec call together.
  Outcome run(std::size_t start) {
    std::fill(slots_.begin(), slots_.end(), kUnset);
    stack_.clear();
    std::uint32_t pc = 0;
    std::size_t pos = start;
    for (;;) {
      const Inst& inst = p_.code[pc];
      bool ok = true;
      switch (inst.op) {
        case Op::Char: case Op::Any: case Op::Set: {
          std::size_t next = 0;
          ok = step(inst.op, inst.a, pos, next);
          if (ok) pos = next, ++pc;
          break;
        }
        case Op::Split:
          // Only the position is saved here. Slots written after this point have their Restore
          // frames above this one and are undone before it is reached.
          stack_.push_back({Frame::Branch, inst.b, pos, 0});
          pc = inst.a;
          break;
        case Op::Jump: pc = inst.a; break;
        case Op::Save: case Op::Mark:
          stack_.push_back({Frame::Restore, inst.a, slots_[inst.a], 0});
          slots_[inst.a] = pos;
          ++pc;
          break;
        case Op::Progress:
          // Moving pc on after a failed check is harmless here and in the assertions below,
          // because backtracking sets pc again.
          ok = slots_[inst.a] != pos;
          ++pc;
          break;
        case Op::Reset:
          for (std::uint32_t s = inst.a; s < inst.b; ++s) {
            if (slots_[s] == kUnset) continue;
            stack_.push_back({Frame::Restore, s, slots_[s], 0});
            slots_[s] = kUnset;
          }
          ++pc;
          break;
        case Op::LineStart: ok = pos == 0; ++pc; break;
        case Op::LineEnd: ok = pos == in_.size(); ++pc; break;
        // A boundary lies where exactly one side is a word character; the ends of the input count
        // as non-word. In "ab cd" position 2 is one, between b and the space.
        case Op::WordBoundary: case Op::NotWordBoundary: {
          const bool before = pos > 0 && is_word(previous_start(in_, pos));
          const bool after = pos < in_.size() && is_word(pos);
          ok = (before != after) == (inst.op == Op::WordBoundary);
          ++pc;
          break;
        }
        case Op::Repeat: {
          std::uint32_t count = 0;
          std::size_t next = 0;
          for (; count < inst.min; ++count) {
            if (!step(inst.atom, inst.a, pos, next)) break;
            pos = next;
          }
          if (count < inst.min) {
            ok = false;
            break;
          }
          if (inst.greedy) {
            // Below this position the required minimum would be broken, so backtracking stops
            // there. One frame stands for all the shorter runs; none is pushed when nothing
            // optional was taken.
            const std::size_t floor = pos;
            for (; count < inst.max && step(inst.atom, inst.a, pos, next); ++count) pos = next;
            if (pos != floor) stack_.push_back({Frame::Greedy, pc, pos, floor});
          } else if (count < inst.max) {
            // Lazy goes on with the minimum first and leaves a frame from which one more character
            // can be taken later.
            stack_.push_back({Frame::Lazy, pc, pos, count});
          }
          ++pc;
          break;
        }
        case Op::Match: return Outcome::Match;
      }
      if (ok) continue;
      // Backtrack to the most recent choice.
      for (;;) {
        if (stack_.empty()) return Outcome::NoMatch;
        const Frame f = stack_.back();
        stack_.pop_back();
        if (f.kind == Frame::Restore) {
          slots_[f.pc] = f.pos;
          continue;
        }
        // Counts resumed choices, not instructions or slot restores. Beyond the limit the search
        // is given up, even though a match might still exist.
        if (++steps_ > Regex::step_limit) return Outcome::TooCostly;
        if (f.kind == Frame::Branch) {
          pc = f.pc;
          pos = f.pos;
          break;
        }
        const Inst& rep = p_.code[f.pc];
        if (f.kind == Frame::Greedy) {
          // Gives back one whole code point. For a*ab on "aaab" the run ends at 3, the next a
          // fails there, and the retry from 2 matches.
          pos = previous_start(in_, f.pos);
          if (pos > f.aux) stack_.push_back({Frame::Greedy, f.pc, pos, f.aux});
          pc = f.pc + 1;
          break;
        }
        // Lazy: one more step, if there is one.
        std::size_t next = 0;
        // If no further character fits, this choice is used up and unwinding goes on with the
        // frame below.
        if (f.aux >= rep.max || !step(rep.atom, rep.a, f.pos, next)) continue;
        if (f.aux + 1 < rep.max) stack_.push_back({Frame::Lazy, f.pc, next, f.aux + 1});
        pos = next;
        pc = f.pc + 1;
        break;
      }
    }
  }

  const std::vector<std::size_t>& slots() const { return slots_; }

 private:
  char32_t at(std::size_t pos, std::size_t& length) const { return decode(in_, pos, length); }

  // Tests one character at pos without changing any state. `next` is meaningful only when the
  // result is true, and the end of input is a failure.
  bool step(Op op, std::uint32_t value, std::size_t pos, std::size_t& next) const {
    if (pos >= in_.size()) return false;
    std::size_t length = 0;
    const char32_t c = at(pos, length);
    bool ok = false;
    switch (op) {
      case Op::Char: ok = (p_.ignore_case ? fold(c) : c) == value; break;
      case Op::Any: ok = !is_line_terminator(c); break;
      default: ok = p_.sets[value].contains(p_.ignore_case ? fold(c) : c); break;
    }
    next = pos + length;
    return ok;
  }

  bool is_word(std::size_t pos) const {
    std::size_t length = 0;
    char32_t c = at(pos, length);
    // Keeps \b in line with \w when case is ignored, whose set is folded as well: U+017F folds to
    // 's' and so counts as a word character.
    if (p_.ignore_case) c = fold(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }

  const Regex::Program& p_;
  std::string_view in_;
  std::vector<std::size_t>& slots_;
  std::vector<Frame>& stack_;
  std::uint64_t steps_ = 0;
};

}  // namespace

// Parses, then generates code. The capture count has to be known before the Compiler is made,
// because loop registers begin after the capture slots, and the total number of slots is known
// only after code generation.
std::expected<Regex, RegexError> Regex::compile(std::string_view source, bool ignore_case) {
  auto program = std::make_shared<Program>();
  program->ignore_case = ignore_case;
  try {
    Parser parser(source, ignore_case, program->sets);
    const Node root = parser.parse();
    program->groups = static_cast<std::size_t>(parser.captures());
    Compiler compiler(*program, 2 * (program->groups + 1));
    compiler.emit_all(root);
    program->slots = 2 * (program->groups + 1) + compiler.registers();
  } catch (const Failure& failure) {
    return std::unexpected(failure.error);
  }
  // Instruction 0 saves the start, so a required leading '^' shows up at index 1. Patterns like
  // ^a|b begin with a Split and are not flagged. (^a) isn't either, as its own Save comes first;
  // it still matches correctly, with useless later starts.
  program->anchored = program->code.size() > 1 && program->code[1].op == Op::LineStart;
  return Regex(std::move(program));
}

std::size_t Regex::group_count() const { return program_->groups; }

// Returns the leftmost match, trying start positions from left to right. `captures` may be null,
// and it is left untouched when the result is false.
bool Regex::exec(std::string_view input, Captures* captures) const {
  if (program_ == nullptr) return false;
  Matcher matcher(*program_, input);
  // The end of the input is a valid start too, so that patterns which can match emptily succeed
  // there and on empty input.
  for (std::size_t start = 0; start <= input.size();) {
    const Outcome outcome = matcher.run(start);
    // Running out of steps looks like no match to the caller, and later start positions are not
    // tried.
    if (outcome == Outcome::TooCostly) return false;
    if (outcome == Outcome::Match) {
      if (captures != nullptr) {
        const auto& slots = matcher.slots();
        captures->assign(program_->groups + 1, std::nullopt);
        for (std::size_t g = 0; g <= program_->groups; ++g) {
          const std::size_t b = slots[2 * g], e = slots[2 * g + 1];
          // Groups that took no part in the match stay nullopt, which differs from a group that
          // matched an empty text.
          if (b != kUnset && e != kUnset) (*captures)[g] = input.substr(b, e - b);
        }
      }
      return true;
    }
    if (program_->anchored || start == input.size()) break;
    std::size_t length = 0;
    decode(input, start, length);
    // Advances by a whole code point, so a match can't begin in the middle of a multi-byte
    // character.
    start += length;
  }
  return false;
}

}  // namespace pellanova::urlpattern
