#include "plugins/path_rules.hpp"

#include <cctype>

namespace pellanova::paths {
namespace {

char separator(Style style) { return style == Style::Windows ? '\\' : '/'; }

bool is_separator(char c, Style style, bool verbatim = false) {
  if (style == Style::Posix) return c == '/';
  return c == '\\' || (c == '/' && !verbatim);
}

bool ends_with_separator(std::string_view text, Style style) {
  return !text.empty() && is_separator(text.back(), style);
}

bool is_drive(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// The text up to the next separator, and what follows that separator.
std::pair<std::string_view, std::string_view> next_component(std::string_view text, bool verbatim) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_separator(text[i], Style::Windows, verbatim)) return {text.substr(0, i), text.substr(i + 1)};
  }
  return {text, {}};
}

struct Prefix {
  std::size_t length = 0;  // bytes of the input it takes; 0 when there is none
  std::string text;        // as it is written in a result
  bool disk = false;
  bool verbatim = false;
};

// Windows prefixes: `\\?\UNC\server\share`, `\\?\C:`, `\\?\name`, `\\.\device`, `\\server\share`, `C:`.
Prefix windows_prefix(std::string_view path) {
  const auto starts = [&](std::string_view head, bool slashes_too) {
    if (path.size() < head.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
      const char c = path[i];
      if (c != head[i] && !(slashes_too && head[i] == '\\' && c == '/')) return false;
    }
    return true;
  };
  if (starts("\\\\?\\", false)) {
    std::string_view rest = path.substr(4);
    if (rest.starts_with("UNC\\")) {
      const std::string_view names = rest.substr(4);
      auto [server, after_server] = next_component(names, true);
      std::string text = "\\\\";
      text.append(server);
      std::size_t length = 8 + server.size();
      if (server.size() < names.size()) {
        const std::string_view share = next_component(after_server, true).first;
        text.append("\\").append(share);
        length += 1 + share.size();
      }
      return {length, std::move(text), false, true};
    }
    if (is_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) {
      return {6, std::string(rest.substr(0, 2)), false, true};
    }
    const std::string_view name = next_component(rest, true).first;
    return {4 + name.size(), std::string(name), false, true};
  }
  if (starts("\\\\.\\", true)) {
    const std::string_view name = next_component(path.substr(4), false).first;
    return {4 + name.size(), "\\\\.\\" + std::string(name), false, false};
  }
  if (starts("\\\\", true)) {
    auto [server, after_server] = next_component(path.substr(2), false);
    const bool has_share = server.size() + 2 < path.size();
    if (!server.empty() && has_share) {
      const std::string_view share = next_component(after_server, false).first;
      if (!share.empty()) {
        std::string text = "\\\\";
        text.append(server).append("\\").append(share);
        return {3 + server.size() + share.size(), std::move(text), false, false};
      }
    }
    return {};
  }
  if (is_drive(path)) return {2, std::string(path.substr(0, 2)), true, false};
  return {};
}

}  // namespace

std::vector<Component> components(std::string_view path, Style style) {
  std::vector<Component> parts;
  Prefix prefix;
  if (style == Style::Windows) prefix = windows_prefix(path);
  if (prefix.length > 0) {
    parts.push_back({Component::Kind::Prefix, prefix.text, prefix.disk});
    path.remove_prefix(prefix.length);
  }
  if (!path.empty() && is_separator(path.front(), style, prefix.verbatim)) {
    parts.push_back({Component::Kind::Root, {}});
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i], style, prefix.verbatim)) continue;
    const std::string_view name = path.substr(start, i - start);
    start = i + 1;
    if (name.empty()) continue;
    if (name == ".") {
      // Kept only as the first component of a relative path.
      if (parts.empty()) parts.push_back({Component::Kind::Current, "."});
    } else if (name == "..") {
      parts.push_back({Component::Kind::Parent, ".."});
    } else {
      parts.push_back({Component::Kind::Normal, std::string(name)});
    }
  }
  return parts;
}

std::string render(const std::vector<Component>& parts, Style style) {
  std::string out;
  bool after_disk = false;  // `C:` followed by a name stays drive-relative: `C:a`
  for (const Component& part : parts) {
    switch (part.kind) {
      case Component::Kind::Prefix:
        out += part.text;
        after_disk = part.disk_prefix;
        continue;
      case Component::Kind::Root:
        out += separator(style);
        break;
      default:
        if (!out.empty() && !ends_with_separator(out, style) && !after_disk) out += separator(style);
        out += part.text;
        break;
    }
    after_disk = false;
  }
  return out;
}

bool is_absolute(std::string_view path, Style style) {
  if (style == Style::Posix) return !path.empty() && path.front() == '/';
  const auto parts = components(path, style);
  if (parts.empty() || parts.front().kind != Component::Kind::Prefix) return false;
  const bool rooted = parts.size() > 1 && parts[1].kind == Component::Kind::Root;
  return rooted || !parts.front().disk_prefix;
}

namespace {

// Lexical normalization of parsed components.
std::string normalize_components(std::vector<Component> parts, Style style) {
  std::vector<Component> out;
  for (Component& part : parts) {
    switch (part.kind) {
      case Component::Kind::Current:
        break;
      case Component::Kind::Parent:
        if (!out.empty() && out.back().kind == Component::Kind::Normal) out.pop_back();
        break;
      default:
        out.push_back(std::move(part));
        break;
    }
  }
  return render(out, style);
}

}  // namespace

std::string normalize_lexically(std::string_view path, Style style) {
  return normalize_components(components(path, style), style);
}

std::string normalize(std::string_view path, Style style) {
  std::string normalized = normalize_lexically(path, style);
  if (normalized.empty()) {
    if (path == ".." || path == ".") return std::string(path);
    return normalized;
  }
  if (ends_with_separator(path, style) && !ends_with_separator(normalized, style)) normalized += separator(style);
  return normalized;
}

std::string join(const std::vector<std::string>& pieces, Style style) {
  std::string text;
  for (const std::string& piece : pieces) {
    // An empty piece adds nothing (a lone separator would turn the result into a rooted path).
    if (piece.empty()) continue;
    text += piece;
    if (!ends_with_separator(piece, style)) text += separator(style);
  }
  std::string normalized = normalize_lexically(text, style);
  return normalized.empty() ? "." : normalized;
}

namespace {

// `result` with `added` (the components of `path`) pushed onto it.
void push_components(std::vector<Component>& result, std::vector<Component> added, std::string_view path,
                     Style style) {
  if (added.empty()) return;
  const bool prefixed = added.front().kind == Component::Kind::Prefix;
  if (prefixed || is_absolute(path, style)) {
    result = std::move(added);
  } else if (added.front().kind == Component::Kind::Root) {
    const bool base_prefixed = !result.empty() && result.front().kind == Component::Kind::Prefix;
    result.resize(base_prefixed ? 1 : 0);
    result.insert(result.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  } else {
    auto first = added.begin();
    if (first->kind == Component::Kind::Current && !result.empty()) ++first;
    if (first == added.end()) return;
    // A name after a share or device prefix is written after a separator, which reads back as the root.
    if (result.size() == 1 && result.front().kind == Component::Kind::Prefix && !result.front().disk_prefix) {
      result.push_back({Component::Kind::Root, {}});
    }
    result.insert(result.end(), std::make_move_iterator(first), std::make_move_iterator(added.end()));
  }
}

// Whether a relative path appended to the components of `text` gives the components of the written
// result: true unless `text` has a verbatim prefix, whose written form reads back differently.
bool appendable(std::string_view text, Style style) {
  return style == Style::Posix || !text.starts_with("\\\\?\\");
}

}  // namespace

std::string push(std::string_view base, std::string_view path, Style style) {
  std::vector<Component> result = components(base, style);
  push_components(result, components(path, style), path, style);
  return render(result, style);
}

// The same as pushing each piece onto the written previous result and normalizing the last, in time
// linear in the input: the components are kept from piece to piece, and read again from their written
// form only after a piece that replaced them (the new ones are that piece's size).
std::string resolve(std::string_view working_directory, const std::vector<std::string>& pieces, Style style) {
  if (pieces.empty()) return normalize_lexically(working_directory, style);
  std::string text = push(working_directory, pieces.front(), style);
  std::vector<Component> result = components(text, style);
  bool can_append = appendable(text, style);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::vector<Component> added = components(pieces[i], style);
    const bool appends = can_append && (added.empty() || (added.front().kind != Component::Kind::Prefix &&
                                                          added.front().kind != Component::Kind::Root &&
                                                          !is_absolute(pieces[i], style)));
    push_components(result, std::move(added), pieces[i], style);
    if (appends) continue;
    text = render(result, style);
    result = components(text, style);
    can_append = appendable(text, style);
  }
  return normalize_components(std::move(result), style);
}

Result<std::string> dirname(std::string_view path, Style style) {
  auto parts = components(path, style);
  if (parts.empty() || parts.back().kind == Component::Kind::Prefix || parts.back().kind == Component::Kind::Root) {
    return failure("path does not have a parent");
  }
  parts.pop_back();
  return render(parts, style);
}

namespace {
const std::string* file_name(const std::vector<Component>& parts) {
  if (parts.empty() || parts.back().kind != Component::Kind::Normal) return nullptr;
  return &parts.back().text;
}
}  // namespace

Result<std::string> extname(std::string_view path, Style style) {
  const auto parts = components(path, style);
  const std::string* name = file_name(parts);
  const std::size_t dot = name == nullptr ? std::string::npos : name->rfind('.');
  if (dot == std::string::npos || dot == 0) return failure("path does not have an extension");
  return name->substr(dot + 1);
}

Result<std::string> basename(std::string_view path, const std::string* ext, Style style) {
  const auto parts = components(path, style);
  const std::string* name = file_name(parts);
  if (name == nullptr) return failure("path does not have a basename");
  std::string result = *name;
  if (ext != nullptr && result.ends_with(*ext)) result.resize(result.size() - ext->size());
  return result;
}

namespace {

// Appends the resource form of `path`'s components. A name of a verbatim path may hold "/" (not a separator
// there, but one once the name is rendered into a plain path): such a name is read again as a plain path,
// so a "../" inside it cannot climb out of the resource folder.
void append_resource_components(std::string_view path, Style style, std::vector<Component>& out) {
  for (Component& part : components(path, style)) {
    switch (part.kind) {
      case Component::Kind::Root:
        out.push_back({Component::Kind::Normal, "_root_"});
        break;
      case Component::Kind::Parent:
        out.push_back({Component::Kind::Normal, "_up_"});
        break;
      case Component::Kind::Normal: {
        if (part.text.find_first_of(style == Style::Windows ? "/\\" : "/") == std::string::npos) {
          out.push_back(std::move(part));
        } else {
          append_resource_components(part.text, style, out);
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

std::string resource_relative(std::string_view path, Style style) {
  std::vector<Component> out;
  append_resource_components(path, style, out);
  // A name that reads as a prefix on its own (".\C:" leaves "C:") would leave the resource folder once
  // the result is joined to it: it keeps a "." in front.
  if (!out.empty() && components(out.front().text, style).front().kind == Component::Kind::Prefix) {
    out.insert(out.begin(), {Component::Kind::Current, "."});
  }
  return render(out, style);
}

}  // namespace pellanova::paths
