// The path rules, Windows and POSIX. Input: "BASE\nPATH". Every function takes any text; a resource path
// always stays below the resource folder (relative, no prefix, root or ".."), and lexical normalization
// of a POSIX path is stable.
#include <vector>

#include "fuzz/fuzz.hpp"
#include "plugins/path_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  using paths::Component;
  auto [base, path] = fuzz::split(fuzz::text(data, size));
  const std::string ext(base);
  for (auto style : {paths::Style::Windows, paths::Style::Posix}) {
    paths::render(paths::components(path, style), style);
    paths::is_absolute(path, style);
    paths::normalize(path, style);
    const auto lexical = paths::normalize_lexically(path, style);
    paths::join({std::string(base), std::string(path)}, style);
    paths::push(base, path, style);
    paths::resolve(base, {std::string(path)}, style);
    (void)paths::dirname(path, style);
    (void)paths::extname(path, style);
    (void)paths::basename(path, nullptr, style);
    (void)paths::basename(path, &ext, style);
    const auto relative = paths::resource_relative(path, style);
    fuzz::require(!paths::is_absolute(relative, style), "resource path is relative: " + relative);
    for (const Component& part : paths::components(relative, style)) {
      fuzz::require(part.kind == Component::Kind::Normal || part.kind == Component::Kind::Current,
                    "resource path stays below its folder: " + relative);
    }
    // Stable for POSIX paths. Not for every Windows one: a verbatim UNC path with an empty server
    // ("\\?\UNC\\share") has no form without the verbatim marker that reads back the same.
    if (style == paths::Style::Posix) {
      fuzz::require(paths::normalize_lexically(lexical, style) == lexical, "lexical normalization is stable: " + lexical);
    }
  }
  return 0;
}
