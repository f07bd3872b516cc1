/*
 * Turns URL text, optionally resolved against a base URL, into one normalized string plus offsets
 * that mark its components. Url::parse cleans the text and hands it to a Parser, whose start()
 * tells absolute from relative input and passes control to the file, authority, relative or
 * opaque-path branch. These states call each other directly, with the input position as argument,
 * and share out_ for the text so far and u_ for the offsets into it. The scheme type must be set
 * first, because slash handling, default ports and encode sets depend on it. A state that returns
 * false ends the parse with no result; otherwise finish() moves the text into the Url.
 */
#include "support/url/url.hpp"

#include <cassert>

#include "support/url/host.hpp"
#include "support/url/percent.hpp"

namespace pellanova::url {
namespace {

using detail::EncodeSet;
using detail::percent_encode;

// The same value means "not found" from find() and "to the end" as a substr() count, so substr(0,
// colon) takes the whole text when there is no colon.
constexpr std::size_t kEnd = std::string_view::npos;

enum SchemeType : std::uint8_t { kNotSpecial = 0, kFtp, kFile, kHttp, kHttps, kWs, kWss };

// Expects lower-case text: "HTTP" would come back as kNotSpecial. start() therefore passes the
// scheme from out_, where it is already lowered.
SchemeType scheme_type(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "ws" ? kWs : kNotSpecial;
    case 3:
      return s == "ftp" ? kFtp : s == "wss" ? kWss : kNotSpecial;
    case 4:
      return s == "http" ? kHttp : s == "file" ? kFile : kNotSpecial;
    case 5:
      return s == "https" ? kHttps : kNotSpecial;
    default:
      return kNotSpecial;
  }
}

// The -1 for file and non-special schemes equals no parsed port, so port() keeps whatever port was
// written.
int default_port(std::uint8_t type) {
  switch (type) {
    case kFtp: return 21;
    case kHttp: case kWs: return 80;
    case kHttps: case kWss: return 443;
    default: return -1;
  }
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Two code points: an ASCII letter and ':' or '|'. Normalized when the second is ':'.
bool is_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

// The rest of the input begins with a drive letter that makes up a whole path segment.
bool starts_with_drive_letter(std::string_view rest) {
  // Given "C:/x" or "c|" this holds; "C:x" fails because its third byte does not end the segment.
  if (rest.size() < 2 || !is_drive_letter(rest.substr(0, 2))) return false;
  if (rest.size() == 2) return true;
  const char c = rest[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Matches an encoded dot without decoding the segment, so "%2E" counts as "." and ".%2e" as "..".
bool ieq_2e(std::string_view s) { return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'); }
bool is_single_dot(std::string_view s) { return s == "." || ieq_2e(s); }
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return (s[0] == '.' && ieq_2e(s.substr(1))) || (ieq_2e(s.substr(0, 3)) && s[3] == '.');
    case 6: return ieq_2e(s.substr(0, 3)) && ieq_2e(s.substr(3));
    default: return false;
  }
}

// The UTF-8 sequence at s[i]: its length and whether it is well-formed. An ill-formed one has the
// length of its maximal valid prefix (at least 1), which becomes one U+FFFD as in the UTF-8 decoder
// of the Encoding Standard.
struct Sequence {
  std::size_t length;
  bool valid;
};
// Requires i < s.size(). The length is at least 1 even for a bad byte, which keeps the loop in
// clean_input moving.
Sequence utf8_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, true};
  std::size_t needed = 0;
  // Bounds for the second byte only. E0 and F0 raise the lower bound to shut out overlong forms,
  // ED lowers the upper one to shut out surrogates, and F4 lowers it to stop at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    // Input that ends inside a sequence yields the bytes that were there: E2 82 at the end gives
    // {2, false}, hence one replacement and not two.
    if (i + k >= s.size()) return {k, false};
    const auto b = static_cast<unsigned char>(s[i + k]);
    // The offending byte is not counted, so it is read again as the start of the next sequence: E2
    // 41 gives {1, false} and the 'A' survives.
    if (b < lo || b > hi) return {k, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {needed + 1, true};
}

// Strips leading and trailing C0 controls and spaces, removes tabs and newlines, and replaces
// ill-formed UTF-8 with U+FFFD. Returns a view of the input itself when nothing changes.
std::string_view clean_input(std::string_view in, std::string& storage) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  // Plain ASCII without tabs or newlines needs no copy; only other text pays for the rebuild
  // below.
  bool clean = true;
  for (char c : in) {
    if (c == '\t' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) {
      clean = false;
      break;
    }
  }
  if (clean) return in;
  // Slow path: non-ASCII or tabs and newlines present.
  bool changed = false;
  storage.clear();
  storage.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      changed = true;
      ++i;
      continue;
    }
    const Sequence sequence = utf8_sequence(in, i);
    if (sequence.valid) {
      storage.append(in.data() + i, sequence.length);
    } else {
      changed = true;
      // One bad byte becomes three, so the result can be longer than the input and than the
      // reserved size.
      storage.append("\xEF\xBF\xBD");
    }
    i += sequence.length;
  }
  // The view may point into storage, so the caller has to keep both storage and the input alive
  // while using it.
  return changed ? std::string_view(storage) : in;
}

}  // namespace

// The basic URL parser, writing the serialization straight into the result's href as it goes: the
// components appear in the input in the same order as in the serialization, so every state appends
// its component, and shortening the path truncates the text.
class Parser {
 public:
  // Keeps a view of the input and a pointer to the base, so both must outlive the parser. The
  // reserve is only an estimate; encoding can exceed it.
  Parser(std::string_view input, const Url* base) : s_(input), n_(input.size()), base_(base) {
    out_.reserve(n_ + (base != nullptr ? base->href_.size() : 0) + 8);
  }

  // Usable once per parser, since finish() and the return move out_ and u_ away.
  std::optional<Url> run() {
    if (!start()) return std::nullopt;
    finish();
    return std::move(u_);
  }

 private:
  // Returns -1 past the end, so states can look ahead at p + 1 without a bounds check, and a zero
  // byte stays distinct from the end.
  int at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(s_[i]) : -1; }
  bool special() const { return u_.scheme_type_ != kNotSpecial; }
  bool slash(int c) const { return c == '/' || (c == '\\' && special()); }
  std::uint32_t pos() const { return static_cast<std::uint32_t>(out_.size()); }

  bool start() {
    // Scheme start and scheme states.
    if (n_ > 0 && is_alpha(s_[0])) {
      // Nothing is written until the ':' is found. Input such as "a/b:c" stops at the '/' and
      // reaches no_scheme() with out_ still empty.
      std::size_t i = 1;
      while (i < n_ && is_scheme_char(s_[i])) ++i;
      if (i < n_ && s_[i] == ':') {
        for (std::size_t k = 0; k < i; ++k) out_.push_back(to_lower(s_[k]));
        // The offset of the ':' itself, so "http:" gives 4 and what follows the scheme starts at
        // scheme_end_ + 1.
        u_.scheme_end_ = pos();
        out_.push_back(':');
        u_.scheme_type_ = scheme_type(std::string_view(out_).substr(0, i));
        return after_scheme(i + 1);
      }
    }
    return no_scheme();
  }

  bool after_scheme(std::size_t p) {
    // Has to come before the special() test, which is true for file as well.
    if (u_.scheme_type_ == kFile) return file(p);
    if (special()) {
      if (base_ != nullptr && base_->scheme() == std::string_view(out_).substr(0, u_.scheme_end_)) {
        // Special relative or authority state.
        if (at(p) == '/' && at(p + 1) == '/') return special_authority_ignore_slashes(p + 2);
        return relative(p);
      }
      return special_authority_ignore_slashes(p);
    }
    if (at(p) == '/') {
      // Path or authority state.
      if (at(p + 1) == '/') return authority(p + 2);
      no_authority();
      start_path();
      return path(p + 1);
    }
    no_authority();
    return opaque_path(p);
  }

  bool no_scheme() {
    if (base_ == nullptr) return false;
    const int c = at(0);
    if (base_->opaque_path_) {
      // An opaque path cannot be resolved against, so even empty input fails here; only a new
      // fragment is accepted.
      if (c != '#') return false;
      // Same opaque path and query as the base, new fragment.
      const std::uint32_t end = base_->fragment_start_ != Url::kNone ? base_->fragment_start_
                                                                      : static_cast<std::uint32_t>(base_->href_.size());
      u_ = *base_;
      // The copied offsets stay valid because the text is only cut at its end. finish() moves it
      // back into href_.
      out_ = std::move(u_.href_);
      out_.resize(end);
      u_.opaque_path_ = true;
      u_.fragment_start_ = Url::kNone;
      fragment(1);
      return true;
    }
    out_.assign(base_->href_, 0, base_->scheme_end_ + 1);
    u_.scheme_end_ = base_->scheme_end_;
    u_.scheme_type_ = base_->scheme_type_;
    if (u_.scheme_type_ == kFile) return file(0);
    return relative(0);
  }

  // Appends the base's authority ("//userinfo@host:port", or nothing without a host).
  void copy_base_authority() {
    const std::uint32_t from = base_->scheme_end_ + 1;
    // The offsets below are copied unadjusted, which is right only while the output so far is
    // exactly as long as the base's scheme and colon.
    assert(pos() == from);
    out_.append(base_->href_, from, base_->authority_end_ - from);
    u_.username_start_ = base_->username_start_;
    u_.username_end_ = base_->username_end_;
    u_.password_start_ = base_->password_start_;
    u_.password_end_ = base_->password_end_;
    u_.host_start_ = base_->host_start_;
    u_.host_end_ = base_->host_end_;
    u_.port_start_ = base_->port_start_;
    u_.port_end_ = base_->port_end_;
    u_.authority_end_ = base_->authority_end_;
    u_.port_ = base_->port_;
    u_.host_kind_ = base_->host_kind_;
  }

  void copy_base_path() {
    start_path();
    // Starts at path_start_, which lies after any "/." that finish() put into the base, so that
    // prefix is not carried over; finish() adds it again if the new path needs it.
    out_.append(base_->href_, base_->path_start_, base_->path_end() - base_->path_start_);
  }

  void copy_base_query() {
    if (base_->query_start_ == Url::kNone) return;
    const std::uint32_t end = base_->fragment_start_ != Url::kNone ? base_->fragment_start_
                                                                    : static_cast<std::uint32_t>(base_->href_.size());
    u_.query_start_ = pos();
    out_.append(base_->href_, base_->query_start_, end - base_->query_start_);
  }

  void no_authority() {
    const std::uint32_t here = pos();
    // With the offsets all at one position, each component reads as empty.
    u_.username_start_ = u_.username_end_ = u_.password_start_ = u_.password_end_ = here;
    u_.host_start_ = u_.host_end_ = u_.port_start_ = u_.port_end_ = u_.authority_end_ = here;
    u_.host_kind_ = HostKind::None;
  }

  // "//" and an empty host (file URLs).
  void empty_host() {
    out_.append("//");
    // Runs after the "//" so that the offsets lie behind it, and before the kind is set, because
    // it resets the kind to None. The difference matters in finish(), which treats only None as
    // having no authority.
    no_authority();
    u_.host_kind_ = HostKind::Empty;
  }

  void start_path() { u_.path_start_ = pos(); }

  bool relative(std::size_t p) {
    const int c = at(p);
    if (slash(c)) {
      // Relative slash state.
      if (special() && slash(at(p + 1))) return special_authority_ignore_slashes(p + 2);
      // Exactly two slashes are taken for a non-special scheme. A third one already begins the
      // path, after an empty host.
      if (!special() && at(p + 1) == '/') return authority(p + 2);
      copy_base_authority();
      start_path();
      return path(p + 1);
    }
    return from_base(p);
  }

  // The base's authority, path and query, then what the input at p changes: a new query, a new
  // fragment, or a path relative to the base's path (a file path starting with a drive letter
  // replaces the base's path).
  bool from_base(std::size_t p) {
    const int c = at(p);
    copy_base_authority();
    copy_base_path();
    if (c == '?') {
      query(p + 1);
    } else if (c == '#') {
      copy_base_query();
      fragment(p + 1);
    } else if (c != -1) {
      if (u_.scheme_type_ == kFile && starts_with_drive_letter(s_.substr(p)))
        out_.resize(u_.path_start_);
      else
        shorten_path();
      return path(p);
    } else {
      // Empty input yields the base without its fragment.
      copy_base_query();
    }
    return true;
  }

  bool special_authority_ignore_slashes(std::size_t p) {
    while (at(p) == '/' || at(p) == '\\') ++p;
    return authority(p);
  }

  bool authority(std::size_t p) {
    // The end is fixed before looking for '@' or ':', so those characters in the path or query are
    // never taken as delimiters.
    std::size_t end = p;
    while (end < n_) {
      const int c = at(end);
      if (c == '?' || c == '#' || slash(c)) break;
      ++end;
    }
    out_.append("//");
    u_.username_start_ = pos();
    std::size_t host_begin = p;
    // The last '@' separates the userinfo; earlier ones are encoded, so "a@b@h" gives user "a%40b"
    // and host "h".
    const std::size_t at_sign = s_.substr(p, end - p).rfind('@');
    if (at_sign != kEnd) {
      const std::string_view userinfo = s_.substr(p, at_sign);
      host_begin = p + at_sign + 1;
      if (host_begin == end) return false;
      // Splits at the first ':'; later ones belong to the password and are encoded, so "u:p:q" is
      // written as "u:p%3Aq".
      const std::size_t colon = userinfo.find(':');
      percent_encode(userinfo.substr(0, colon), detail::kUserinfo, out_);
      u_.username_end_ = pos();
      u_.password_start_ = u_.password_end_ = pos();
      // An empty password loses its colon: "u:@h" becomes "u@h".
      if (colon != kEnd && colon + 1 < userinfo.size()) {
        out_.push_back(':');
        u_.password_start_ = pos();
        percent_encode(userinfo.substr(colon + 1), detail::kUserinfo, out_);
        u_.password_end_ = pos();
      }
      // If neither user name nor password was written, as for "@h" or ":@h", the '@' goes too.
      if (pos() != u_.username_start_) out_.push_back('@');
    } else {
      u_.username_end_ = u_.password_start_ = u_.password_end_ = pos();
    }
    // Host state: the host ends at the first ':' outside brackets.
    const std::string_view rest = s_.substr(host_begin, end - host_begin);
    std::size_t colon = kEnd;
    // Keeps the colons of an IPv6 address from being read as the port separator: in "[::1]:80" the
    // one at index 5 is found.
    bool brackets = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '[') brackets = true;
      if (rest[i] == ']') brackets = false;
      if (rest[i] == ':' && !brackets) {
        colon = i;
        break;
      }
    }
    const std::string_view hostname = rest.substr(0, colon);
    if (hostname.empty() && (colon != kEnd || special())) return false;
    u_.host_start_ = pos();
    if (hostname.empty()) {
      u_.host_kind_ = HostKind::Empty;
    } else {
      // May leave partial text in out_ when it fails. That does no harm, because the whole parse
      // is then given up.
      auto kind = detail::parse_host(hostname, special(), out_);
      if (!kind) return false;
      u_.host_kind_ = *kind;
    }
    // Sets an empty port just behind the host; port() moves these offsets only if it writes one.
    u_.host_end_ = u_.port_start_ = u_.port_end_ = pos();
    if (colon != kEnd && !port(rest.substr(colon + 1))) return false;
    u_.authority_end_ = pos();
    return path_start(end);
  }

  bool port(std::string_view digits) {
    if (digits.empty()) return true;
    std::uint32_t value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checking after each digit keeps the value far from overflow however long the text is,
      // while leading zeros pass: "00080" is 80.
      if (value > 65535) return false;
    }
    if (static_cast<int>(value) == default_port(u_.scheme_type_)) return true;
    out_.push_back(':');
    u_.port_start_ = pos();
    out_.append(std::to_string(value));
    u_.port_end_ = pos();
    u_.port_ = static_cast<std::int32_t>(value);
    return true;
  }

  bool file(std::size_t p) {
    const int c = at(p);
    if (c == '/' || c == '\\') return file_slash(p + 1);
    if (base_ != nullptr && base_->scheme_type_ == kFile) return from_base(p);
    empty_host();
    start_path();
    return path(p);
  }

  bool file_slash(std::size_t p) {
    const int c = at(p);
    if (c == '/' || c == '\\') return file_host(p + 1);
    if (base_ != nullptr && base_->scheme_type_ == kFile) {
      copy_base_authority();
      start_path();
      if (!starts_with_drive_letter(s_.substr(p))) {
        const std::string_view base_path = base_->pathname();
        // Takes the first segment without its slash: for "/C:/a" the slash is found at 3, so 2
        // characters, "C:", are taken. With no second slash the count is npos - 1, which substr()
        // clamps to the end.
        const std::string_view first = base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
        if (is_normalized_drive_letter(first)) {
          out_.push_back('/');
          out_.append(first);
        }
      }
    } else {
      empty_host();
      start_path();
    }
    return path(p);
  }

  bool file_host(std::size_t p) {
    std::size_t end = p;
    while (end < n_ && s_[end] != '/' && s_[end] != '\\' && s_[end] != '?' && s_[end] != '#') ++end;
    // No port or userinfo is split off here, so a ':' or '@' reaches parse_host, which rejects it
    // in a domain.
    const std::string_view buffer = s_.substr(p, end - p);
    empty_host();
    if (is_drive_letter(buffer)) {
      // The drive letter is the path's first segment, not a host.
      start_path();
      return path(p);
    }
    if (!buffer.empty()) {
      auto kind = detail::parse_host(buffer, true, out_);
      if (!kind) return false;
      u_.host_kind_ = *kind;
      // Compares the serialized host, so "LOCALHOST" is dropped too.
      if (std::string_view(out_).substr(u_.host_start_) == "localhost") {
        out_.resize(u_.host_start_);
        u_.host_kind_ = HostKind::Empty;
      }
      // Needed after either outcome: empty_host() set these before the host was written, and the
      // resize above may have removed it again.
      u_.host_end_ = u_.port_start_ = u_.port_end_ = u_.authority_end_ = pos();
    }
    return path_start(end);
  }

  bool path_start(std::size_t p) {
    start_path();
    const int c = at(p);
    if (special()) return path(slash(c) ? p + 1 : p);
    if (c == '?') {
      query(p + 1);
    } else if (c == '#') {
      fragment(p + 1);
    } else if (c != -1) {
      return path(c == '/' ? p + 1 : p);
    }
    return true;
  }

  // Removes the last path segment; a file URL keeps a lone drive letter.
  void shorten_path() {
    const std::string_view path = std::string_view(out_).substr(u_.path_start_);
    if (path.empty()) return;
    // Here "/C:" is kept, so ".." cannot climb above the drive.
    if (u_.scheme_type_ == kFile && path.size() == 3 && is_normalized_drive_letter(path.substr(1))) return;
    // A non-empty path begins with '/', so rfind succeeds: "/a/b" becomes "/a", and "/a" becomes
    // empty.
    out_.resize(u_.path_start_ + path.rfind('/'));
  }

  // Expects p just past a slash, or at the first segment if there was none, because each ordinary
  // segment writes its own leading '/'.
  bool path(std::size_t p) {
    for (;;) {
      std::size_t end = p;
      while (end < n_) {
        const char c = s_[end];
        if (c == '/' || c == '?' || c == '#' || (c == '\\' && special())) break;
        ++end;
      }
      const std::string_view segment = s_.substr(p, end - p);
      const int c = at(end);
      const bool more = slash(c);
      if (is_double_dot(segment)) {
        shorten_path();
        // A dot segment at the end leaves a trailing slash: "/a/b/.." is cut to "/a" and then
        // becomes "/a/". In the middle, the next segment supplies the slash.
        if (!more) out_.push_back('/');
      } else if (is_single_dot(segment)) {
        if (!more) out_.push_back('/');
      } else {
        // Must be read before the '/' is appended. Only the first segment can be a drive letter,
        // and "C|" is written there as "C:".
        const bool first = pos() == u_.path_start_;
        out_.push_back('/');
        if (u_.scheme_type_ == kFile && first && is_drive_letter(segment)) {
          out_.push_back(segment[0]);
          out_.push_back(':');
        } else {
          // The set does not contain '%', so escapes already in the input stay as they are and are
          // not encoded twice.
          percent_encode(segment, detail::kPath, out_);
        }
      }
      if (more) {
        p = end + 1;
        continue;
      }
      // At most one of these two runs, since query() handles a fragment that follows it.
      if (c == '?') query(end + 1);
      if (c == '#') fragment(end + 1);
      return true;
    }
  }

  bool opaque_path(std::size_t p) {
    u_.opaque_path_ = true;
    start_path();
    for (std::size_t i = p; i < n_; ++i) {
      const char c = s_[i];
      if (c == '?') {
        query(i + 1);
        return true;
      }
      if (c == '#') {
        fragment(i + 1);
        return true;
      }
      if (c == ' ') {
        // Only a space directly before '?' or '#' is encoded, so "a:x  ?q" keeps its first space
        // and encodes the second. Spaces at the end of the input were already stripped by
        // clean_input.
        const int next = at(i + 1);
        if (next == '?' || next == '#')
          out_.append("%20");
        else
          out_.push_back(' ');
        continue;
      }
      percent_encode(s_.substr(i, 1), detail::kC0Control, out_);
    }
    return true;
  }

  void query(std::size_t p) {
    u_.query_start_ = pos();
    // Written even when the query is empty, so "h?" stays distinct from "h" in the text although
    // search() is empty for both.
    out_.push_back('?');
    const std::size_t hash = s_.find('#', p);
    // Special schemes encode the apostrophe as well, as %27.
    percent_encode(s_.substr(p, hash == kEnd ? kEnd : hash - p), special() ? detail::kSpecialQuery : detail::kQuery,
                   out_);
    if (hash != kEnd) fragment(hash + 1);
  }

  void fragment(std::size_t p) {
    u_.fragment_start_ = pos();
    out_.push_back('#');
    // A further '#' is not in the fragment set, so "#a#b" stays unchanged.
    if (p < n_) percent_encode(s_.substr(p), detail::kFragment, out_);
  }

  void finish() {
    // Without a host, a path whose first segment is empty would read as an authority: "/." keeps
    // "//x" in the path.
    if (u_.host_kind_ == HostKind::None && !u_.opaque_path_ && out_.size() >= u_.path_start_ + 2 &&
        out_[u_.path_start_] == '/' && out_[u_.path_start_ + 1] == '/') {
      // For "a:/.//x" the path came out as "//x"; the insertion moves path_start_ from 2 to 4.
      // Offsets behind the insertion must move along, while the authority's lie before it and
      // stay.
      out_.insert(u_.path_start_, "/.");
      u_.path_start_ += 2;
      if (u_.query_start_ != Url::kNone) u_.query_start_ += 2;
      if (u_.fragment_start_ != Url::kNone) u_.fragment_start_ += 2;
    }
    u_.href_ = std::move(out_);
  }

  std::string_view s_;
  std::size_t n_;
  // Null when there is no base to resolve against.
  const Url* base_;
  Url u_;
  std::string out_;
};

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // Declared here so that it outlives the parser, which may hold a view into it. The size limit
  // below applies to the cleaned text, and 0x50000000 bytes tripled are 0xF0000000, which still
  // fits 32 bits.
  std::string storage;
  const std::string_view cleaned = clean_input(input, storage);
  // Offsets are 32-bit and percent-encoding triples a byte at most: longer texts are refused.
  if (cleaned.size() > 0x50000000) return std::nullopt;
  return Parser(cleaned, base).run();
}

std::string_view Url::search() const {
  if (query_start_ == kNone) return {};
  const std::uint32_t end = fragment_start_ != kNone ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  // A lone '?' has length 1 and reads as empty; "?a" is returned with its '?'.
  return end - query_start_ <= 1 ? std::string_view() : slice(query_start_, end);
}

std::string_view Url::hash() const {
  if (fragment_start_ == kNone || href_.size() - fragment_start_ <= 1) return {};
  return slice(fragment_start_, static_cast<std::uint32_t>(href_.size()));
}

std::string Url::origin() const {
  // File URLs and non-special schemes other than blob fall through to "null".
  switch (scheme_type_) {
    case kFtp: case kHttp: case kHttps: case kWs: case kWss: {
      std::string out(protocol());
      out.append("//");
      out.append(host());
      return out;
    }
    default:
      break;
  }
  // The path of a blob URL is parsed as a URL without a base, and only an http or https result
  // lends its origin. A nested blob therefore gives "null", and the recursion goes no deeper than
  // one level.
  if (scheme() == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme_type_ == kHttp || inner->scheme_type_ == kHttps)) return inner->origin();
  }
  return "null";
}

}  // namespace pellanova::url
