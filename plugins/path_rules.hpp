#pragma once
// Paths as text: the Windows and the POSIX rule sets the path commands use. Pure functions, no disk
// access, links are never followed. Windows paths accept `/` and `\` as separators and are written
// with `\`; a leading verbatim prefix (`\\?\`) never appears in a result.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace pellanova::paths {

enum class Style { Windows, Posix };

// One component of a parsed path.
struct Component {
  enum class Kind { Prefix, Root, Current, Parent, Normal } kind;
  std::string text;  // Prefix: as written with the verbatim marker removed; Normal: the name
  bool disk_prefix = false;  // Prefix only: a drive letter such as `C:` (which has no implicit root)
};

std::vector<Component> components(std::string_view path, Style style);
// Writes components back as text with the style's separator.
std::string render(const std::vector<Component>& parts, Style style);

bool is_absolute(std::string_view path, Style style);
// Lexical normalization: prefix first, root as one separator, `.` dropped, `..` removes the last
// normal component (nothing when there is none).
std::string normalize_lexically(std::string_view path, Style style);
// `normalize_lexically` plus the rules for `.`, `..`, the empty text and a trailing separator.
std::string normalize(std::string_view path, Style style);
// The pieces each followed by a separator, normalized lexically; "." when that is empty.
std::string join(const std::vector<std::string>& pieces, Style style);
// `base` with `path` appended; an absolute `path` (or one with a prefix) replaces `base`, a rooted one
// keeps only `base`'s prefix.
std::string push(std::string_view base, std::string_view path, Style style);
// The working directory with each piece pushed, then normalized lexically.
std::string resolve(std::string_view working_directory, const std::vector<std::string>& pieces, Style style);

Result<std::string> dirname(std::string_view path, Style style);
Result<std::string> extname(std::string_view path, Style style);
Result<std::string> basename(std::string_view path, const std::string* ext, Style style);

// A path below the resource folder: root becomes `_root_`, `..` becomes `_up_`, prefixes and `.` go.
std::string resource_relative(std::string_view path, Style style);

}  // namespace pellanova::paths
