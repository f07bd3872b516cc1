/*
 * Checks AssetTable against three embedded entries: two Brotli streams that decode and one that
 * does not. folder_table builds the same table afresh for each test, so the tests share no state
 * beyond the constant byte arrays. Lookup and iteration compare decoded text, while the hash test
 * never asks for document bytes and so runs without the Brotli check.
 */
#include <gtest/gtest.h>

#include <map>

#include "context/asset_table.hpp"
#include "tests/fixture/system_libraries.hpp"

namespace pellanova {
namespace {

// Brotli streams of two small documents, as the build would embed them.
constexpr std::uint8_t index_html[] = {  // "<!doctype html><title>Home</title><p>Hello, Pellanova</p>"
    0x1b, 0x38, 0x00, 0x30, 0x8c, 0xc4, 0x38, 0x46, 0xf1, 0xd2, 0x81, 0x12, 0x23, 0x54, 0x7a, 0xb2, 0x85, 0x41,
    0x35, 0x8f, 0x4f, 0x19, 0x1c, 0x70, 0xc8, 0x01, 0xfb, 0x57, 0x89, 0x04, 0x96, 0x60, 0xe1, 0x03, 0x13, 0xb9,
    0x79, 0x1a, 0x07, 0x00, 0xa7, 0x3f, 0xbb, 0x32, 0x9d, 0x89, 0xb2, 0x07, 0xd6, 0x15, 0x6f, 0x9c};
constexpr std::uint8_t style_css[] = {  // "body { color: #333; }"
    0x0b, 0x0a, 0x80, 0x62, 0x6f, 0x64, 0x79, 0x20, 0x7b, 0x20, 0x63, 0x6f, 0x6c,
    0x6f, 0x72, 0x3a, 0x20, 0x23, 0x33, 0x33, 0x33, 0x3b, 0x20, 0x7d, 0x03};
// Not a stream that decodes: get answers nothing for it and iterate leaves it out.
constexpr std::uint8_t broken[] = {0xff, 0xff, 0xff, 0xff};

// One hash applies to the whole table and one to index.html alone, so the hash test can tell the
// two sources apart.
AssetTable folder_table() {
  return AssetTable({{"index.html", index_html}, {"assets/style.css", style_css}, {"broken.bin", broken}},
                    {{CspHash::Kind::Script, "'sha256-global'"}},
                    {{"index.html", {{CspHash::Kind::Style, "'sha256-page'"}}}});
}

// The placeholder keeps a missing document distinct from an empty one in a failed comparison.
std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "(nothing)";
}

TEST(AssetTableTest, LooksUpExactPathsAndDecompresses) {
  PELLANOVA_SKIP_WITHOUT_BROTLI();
  const auto table = folder_table();
  EXPECT_EQ(text_of(table.get("index.html")), "<!doctype html><title>Home</title><p>Hello, Pellanova</p>");
  EXPECT_EQ(text_of(table.get("assets/style.css")), "body { color: #333; }");
  // Exact bytes only: no case folding, no leading or trailing slash, no extension variants.
  for (const char* path : {"Index.html", "/index.html", "index.html/", "index", "index.htm", "", "assets/",
                           "broken.bin"}) {
    // broken.bin is in the table, yet its failed decoding gives the same empty result as an
    // unknown path.
    EXPECT_FALSE(table.get(path).has_value()) << path;
  }
}

TEST(AssetTableTest, IteratesTheDecodedDocuments) {
  PELLANOVA_SKIP_WITHOUT_BROTLI();
  const auto table = folder_table();
  std::map<std::string, std::string> seen;
  table.iterate([&](std::string_view path, const std::vector<std::uint8_t>& bytes) {
    seen.emplace(path, std::string(bytes.begin(), bytes.end()));
  });
  // The map sorts by path, so the order of iteration does not matter; an entry for broken.bin
  // would make the comparison fail.
  EXPECT_EQ(seen, (std::map<std::string, std::string>{
                      {"assets/style.css", "body { color: #333; }"},
                      {"index.html", "<!doctype html><title>Home</title><p>Hello, Pellanova</p>"}}));
}

TEST(AssetTableTest, CombinesHashes) {
  const auto table = folder_table();
  // Vector equality depends on order: the table-wide hash comes first, then the page's own.
  EXPECT_EQ(table.hashes("index.html"),
            (std::vector<CspHash>{{CspHash::Kind::Script, "'sha256-global'"}, {CspHash::Kind::Style, "'sha256-page'"}}));
  // A path with no hashes of its own still gets the table-wide one.
  EXPECT_EQ(table.hashes("assets/style.css"), (std::vector<CspHash>{{CspHash::Kind::Script, "'sha256-global'"}}));
  EXPECT_TRUE(AssetTable().hashes("index.html").empty());
}

}  // namespace
}  // namespace pellanova
