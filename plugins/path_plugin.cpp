/*
 * Answers path questions for web pages: where a numbered base directory lies, and how path texts
 * are joined, resolved, normalized and taken apart. `base_directory` maps the number through a
 * Windows or a POSIX table to a `Base` and turns that into text with the platform's folders. The
 * remaining commands pass their arguments to the `paths` rules. The style is taken from the
 * platform object on each call, so the same code follows either set of rules.
 */
#include "plugins/path_plugin.hpp"

#include <system_error>

#include "plugins/app_plugin.hpp"
#include "runtime/shell.hpp"

namespace pellanova {
namespace {

// A path rule's text as a command's answer.
Result<Reply> json_of(Result<std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return Json(std::move(*text));
}

using platform::KnownFolder;

paths::Style style_of(platform::Platform& platform) {
  // A backslash separator selects the Windows rules; any other separator selects the POSIX ones.
  return platform.path_separator() == "\\" ? paths::Style::Windows : paths::Style::Posix;
}

// Must stay the number that both tables map to the `Resource` kind, since `resolve_directory`
// treats the path below it differently.
constexpr int kResourceDirectory = 11;
// Both the range check and the list in its message use this bound, so a new directory number needs
// it raised along with the tables.
constexpr int kLastDirectory = 23;

// What a base directory number stands for: a known folder, optionally with the identifier (and a
// further name) below it, or one of the program's own folders.
struct Base {
  // `None` is the default, so an empty `Base` means that the platform has no such directory.
  enum class Kind { None, Known, Resource, Temp, Executable } kind = Kind::None;
  // Read only when `kind` is `Known`.
  KnownFolder folder = KnownFolder::Home;
  // The identifier is appended first and `below` after it, so number 17 with the identifier
  // "com.example.app" ends in com.example.app and then logs.
  bool with_identifier = false;
  const char* below = nullptr;
};

Base windows_base(int directory) {
  using K = Base::Kind;
  switch (directory) {
    case 1: return {K::Known, KnownFolder::Music};
    case 2: case 5: return {K::Known, KnownFolder::LocalData};
    case 3: case 4: return {K::Known, KnownFolder::RoamingData};
    case 6: return {K::Known, KnownFolder::Documents};
    case 7: return {K::Known, KnownFolder::Downloads};
    case 8: return {K::Known, KnownFolder::Pictures};
    case 9: return {K::Known, KnownFolder::Public};
    case 10: return {K::Known, KnownFolder::Videos};
    case 11: return {K::Resource};
    case 12: return {K::Temp};
    // Numbers 13 and 14 share one folder here but differ in the POSIX table, as do 15 and 16.
    // Callers cannot count on different numbers giving different folders.
    case 13: case 14: return {K::Known, KnownFolder::RoamingData, true};
    case 15: case 16: return {K::Known, KnownFolder::LocalData, true};
    case 17: return {K::Known, KnownFolder::LocalData, true, "logs"};
    case 18: return {K::Known, KnownFolder::Desktop};
    case 21: return {K::Known, KnownFolder::Home};
    case 23: return {K::Known, KnownFolder::Templates};
    default: return {};  // 19, 20, 22: none on Windows
  }
}

// The XDG equivalents: cache, config and data homes stand in for the application-data folders.
Base posix_base(int directory) {
  using K = Base::Kind;
  switch (directory) {
    case 1: return {K::Known, KnownFolder::Music};
    case 2: return {K::Known, KnownFolder::Cache};
    case 3: return {K::Known, KnownFolder::Config};
    case 4: case 5: return {K::Known, KnownFolder::LocalData};
    case 6: return {K::Known, KnownFolder::Documents};
    case 7: return {K::Known, KnownFolder::Downloads};
    case 8: return {K::Known, KnownFolder::Pictures};
    case 9: return {K::Known, KnownFolder::Public};
    case 10: return {K::Known, KnownFolder::Videos};
    case 11: return {K::Resource};
    case 12: return {K::Temp};
    case 13: return {K::Known, KnownFolder::Config, true};
    case 14: case 15: return {K::Known, KnownFolder::LocalData, true};
    case 16: return {K::Known, KnownFolder::Cache, true};
    case 17: return {K::Known, KnownFolder::LocalData, true, "logs"};
    case 18: return {K::Known, KnownFolder::Desktop};
    // `base_directory` resolves this kind as it does `Resource`, to the folder that holds the
    // executable.
    case 19: return {K::Executable};
    case 20: return {K::Known, KnownFolder::Fonts};
    case 21: return {K::Known, KnownFolder::Home};
    case 22: return {K::Known, KnownFolder::Runtime};
    case 23: return {K::Known, KnownFolder::Templates};
    default: return {};
  }
}

// Lists the whole range, "1, 2, 3" and so on up to 23, including numbers that the Windows table
// leaves without a folder.
std::string accepted_directories() {
  std::string text;
  for (int i = 1; i <= kLastDirectory; ++i) {
    if (i > 1) text += ", ";
    text += std::to_string(i);
  }
  return text;
}

Result<std::string> path_argument(const Invocation& inv) { return inv.args().required<std::string>("path"); }

Result<std::vector<std::string>> paths_argument(const Invocation& inv) {
  return inv.args().required<std::vector<std::string>>("paths");
}

}  // namespace

Result<std::string> base_directory(platform::Platform& platform, int directory, const std::string& identifier) {
  const paths::Style style = style_of(platform);
  const Base base = style == paths::Style::Windows ? windows_base(directory) : posix_base(directory);
  // Stays empty when no case below finds a folder, so the failures come together in one test after
  // the switch.
  std::optional<std::filesystem::path> folder;
  switch (base.kind) {
    case Base::Kind::None: break;
    case Base::Kind::Known: folder = platform.known_folder(base.folder); break;
    case Base::Kind::Resource:
    case Base::Kind::Executable: {
      // The executable's folder under the platform's own rules (not the build machine's).
      auto parent = paths::dirname(platform.executable_path().string(), style);
      // If the executable's path has no parent, the folder stays unset and the call ends in
      // "unknown path".
      if (parent) folder = *parent;
      break;
    }
    case Base::Kind::Temp: folder = platform.temp_folder(); break;
  }
  // Covers a number without a folder, a known folder the platform could not give and an empty
  // path, so no relative text is built from the identifier alone.
  if (!folder || folder->empty()) return failure("unknown path");
  std::string text = paths::push("", folder->string(), style);
  if (base.with_identifier) text = paths::push(text, identifier, style);
  if (base.below != nullptr) text = paths::push(text, base.below, style);
  return text;
}

Plugin make_path_plugin() {
  Plugin plugin{.name = "path"};
  plugin.add({"resolve_directory", [](Invocation& inv) -> Result<Reply> {
    const Arguments args = inv.args();
    auto directory = args.required<std::int64_t>("directory");
    if (!directory) return failure(directory.error());
    // The number is checked as 64 bits before it is cast to `int`; narrowed first, 4294967297
    // could pass as 1. A number within the range can still fail later, as 19 does on Windows.
    if (*directory < 1 || *directory > kLastDirectory) {
      return failure(args.error("directory", "invalid value: " + std::to_string(*directory) +
                                                  ", expected one of " + accepted_directories()));
    }
    auto path = args.optional<std::string>("path");
    if (!path) return failure(path.error());
    platform::Platform& platform = inv.shell.platform();
    const paths::Style style = style_of(platform);
    auto folder = base_directory(platform, static_cast<int>(*directory), application_identifier(inv.shell));
    if (!folder) return failure(folder.error());
    // Without a path the answer is the base directory itself.
    if (!*path) return Json(*folder);
    // Only paths below the resource directory are rewritten first; for the other directories the
    // page's text is appended as given.
    const std::string below = *directory == kResourceDirectory ? paths::resource_relative(**path, style) : **path;
    return Json(paths::push(*folder, below, style));
  }});
  plugin.add({"resolve", [](Invocation& inv) -> Result<Reply> {
    auto pieces = paths_argument(inv);
    if (!pieces) return failure(pieces.error());
    std::error_code error;
    // The overload with an error code does not throw, so an unreadable current directory becomes
    // an ordinary command failure.
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return failure("failed to read current dir: " + error.message());
    return Json(paths::resolve(cwd.string(), *pieces, style_of(inv.shell.platform())));
  }});
  plugin.add({"normalize", [](Invocation& inv) -> Result<Reply> {
    auto path = path_argument(inv);
    if (!path) return failure(path.error());
    return Json(paths::normalize(*path, style_of(inv.shell.platform())));
  }});
  plugin.add({"join", [](Invocation& inv) -> Result<Reply> {
    auto pieces = paths_argument(inv);
    if (!pieces) return failure(pieces.error());
    // Unlike `resolve`, this passes in no current directory, just the pieces.
    return Json(paths::join(*pieces, style_of(inv.shell.platform())));
  }});
  plugin.add({"dirname", [](Invocation& inv) -> Result<Reply> {
    auto path = path_argument(inv);
    if (!path) return failure(path.error());
    return json_of(paths::dirname(*path, style_of(inv.shell.platform())));
  }});
  plugin.add({"extname", [](Invocation& inv) -> Result<Reply> {
    auto path = path_argument(inv);
    if (!path) return failure(path.error());
    return json_of(paths::extname(*path, style_of(inv.shell.platform())));
  }});
  plugin.add({"basename", [](Invocation& inv) -> Result<Reply> {
    auto path = path_argument(inv);
    if (!path) return failure(path.error());
    auto ext = inv.args().optional<std::string>("ext");
    if (!ext) return failure(ext.error());
    // A null pointer means that no extension was given; an empty one is still passed on as a text.
    return json_of(paths::basename(*path, *ext ? &**ext : nullptr, style_of(inv.shell.platform())));
  }});
  plugin.add({"is_absolute", [](Invocation& inv) -> Result<Reply> {
    auto path = path_argument(inv);
    if (!path) return failure(path.error());
    return Json(paths::is_absolute(*path, style_of(inv.shell.platform())));
  }});
  return plugin;
}

}  // namespace pellanova
