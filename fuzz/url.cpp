// The URL parser: a URL that parses (alone or against one of a few bases) serialises to a text that
// parses again to the same text.
#include <array>
#include <optional>

#include "fuzz/fuzz.hpp"
#include "support/url/url.hpp"

namespace {

using pellanova::url::Url;

void round_trip(std::string_view input, const Url* base) {
  auto url = Url::parse(input, base);
  if (!url) return;
  url->origin();
  auto again = Url::parse(url->href());
  pellanova::fuzz::require(again && again->href() == url->href(),
                           "href " + std::string(url->href()) + " parses to " +
                               (again ? std::string(again->href()) : std::string("failure")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto bases = [] {
    std::array<std::optional<Url>, 4> made = {Url::parse("http://example.org/foo/bar?q#f"),
                                              Url::parse("file:///C:/a/b"), Url::parse("sc://h/a/"),
                                              Url::parse("about:blank")};
    return made;
  }();
  const std::string_view input = pellanova::fuzz::text(data, size);
  round_trip(input, nullptr);
  for (const auto& base : bases) round_trip(input, &*base);
  return 0;
}
