/*
 * Runs the path functions under Windows and POSIX rules through tables of input and expected text.
 * The style is an argument of each call, and resolve takes its working directory as text, so both
 * rule sets can be tested on one host. Functions that can fail return a Result, whose error is
 * matched either as a plain failure or by its exact text. Later tests set resolve against repeated
 * push, first with generated pieces and then with a very long list.
 */
#include "plugins/path_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pellanova::paths {
namespace {

constexpr Style W = Style::Windows;
constexpr Style P = Style::Posix;

// An expected text, or nullopt for "fails".
using Expected = std::optional<std::string>;

// Folds success and failure into one string, so a comparison with an expected path also prints the
// error when the call failed.
std::string shown(const Result<std::string>& result) { return result ? *result : "<error: " + result.error() + ">"; }

TEST(PathRules, Normalize) {
  struct Case { Style style; std::string input, expected; };
  // `..` removes the name before it and stops at a root: in `C:\x\..\..\y` the first one removes
  // `x`, the second finds nothing, and `C:\y` is left. A trailing separator stays if a name is
  // left before it. Alone, `.` and `..` come back as they are, though the leading ones of
  // `../../a` are dropped.
  const Case cases[] = {
      {W, "a\\b\\..\\c\\", "a\\c\\"},
      {W, ".", "."},
      {W, "..", ".."},
      {W, "", ""},
      {W, "a/b/./c", "a\\b\\c"},
      {W, "../../a", "a"},
      {W, "a/..", ""},
      {W, "a/../", ""},
      {W, "C:\\x\\..\\..\\y", "C:\\y"},
      {W, "C:\\", "C:\\"},
      {W, "C:a\\..\\b", "C:b"},
      {W, "\\\\?\\C:\\a\\..\\b", "C:\\b"},
      {W, "\\\\?\\UNC\\srv\\share\\a", "\\\\srv\\share\\a"},
      {W, "//srv/share/a/", "\\\\srv\\share\\a\\"},
      {W, "\\\\.\\COM1", "\\\\.\\COM1"},
      {W, "\\..\\a", "\\a"},
      {P, "a/b/../c/", "a/c/"},
      {P, "/a/./b/../../..", "/"},
      {P, "a\\b", "a\\b"},
      {P, "//x//y", "/x/y"},
      {P, ".", "."},
      {P, "..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize(c.input, c.style), c.expected) << c.input;
}

TEST(PathRules, Join) {
  struct Case { Style style; std::vector<std::string> pieces; std::string expected; };
  // A rooted piece does not restart the path here, unlike in resolve: `a` and `\b` give `a\b`.
  // Where normalize would leave nothing, as for `a` and `..`, join answers `.`.
  const Case cases[] = {
      {W, {"a", "b"}, "a\\b"},
      {W, {"a/", "../b"}, "b"},
      {W, {}, "."},
      {W, {"a", ".."}, "."},
      {W, {"C:\\", "x", "y.txt"}, "C:\\x\\y.txt"},
      {W, {"a", "\\b"}, "a\\b"},
      {W, {"", "a"}, "a"},  // an empty piece does not root the result
      {P, {"a", "b"}, "a/b"},
      {P, {"a/", "../b"}, "b"},
      {P, {"/x", "y/", "z"}, "/x/y/z"},
      {P, {}, "."},
  };
  for (const Case& c : cases) EXPECT_EQ(join(c.pieces, c.style), c.expected) << testing::PrintToString(c.pieces);
}

TEST(PathRules, DirnameBasenameExtname) {
  struct Case { Style style; std::string input; Expected dir, base, ext; };
  // An empty expected text and nullopt differ: the parent of `a` is the empty path, a success,
  // while the parent of `C:\` is a failure. The extension is what follows the last dot, without
  // the dot, and a leading dot as in `.bashrc` starts none.
  const Case cases[] = {
      {W, "C:\\x\\report.txt", "C:\\x", "report.txt", "txt"},
      {W, "C:/x/y/", "C:\\x", "y", std::nullopt},
      {W, "C:\\", std::nullopt, std::nullopt, std::nullopt},
      {W, "", std::nullopt, std::nullopt, std::nullopt},
      {W, "a", "", "a", std::nullopt},
      {W, "a\\..", "a", std::nullopt, std::nullopt},
      {W, "\\\\?\\C:\\x\\y.tar.gz", "C:\\x", "y.tar.gz", "gz"},
      {W, "\\\\srv\\share\\f", "\\\\srv\\share\\", "f", std::nullopt},
      {W, "x\\.bashrc", "x", ".bashrc", std::nullopt},
      {P, "/x/report.txt", "/x", "report.txt", "txt"},
      {P, "/", std::nullopt, std::nullopt, std::nullopt},
      {P, "/a", "/", "a", std::nullopt},
      {P, "a\\b.c", "", "a\\b.c", "c"},
  };
  for (const Case& c : cases) {
    const auto expect = [&](const Result<std::string>& got, const Expected& want, const char* what) {
      if (want) EXPECT_EQ(shown(got), *want) << what << " of " << c.input;
      else EXPECT_FALSE(got.has_value()) << what << " of " << c.input << " gave " << shown(got);
    };
    expect(dirname(c.input, c.style), c.dir, "dirname");
    expect(basename(c.input, nullptr, c.style), c.base, "basename");
    expect(extname(c.input, c.style), c.ext, "extname");
  }
  // The table checks just that a call fails, so the three error texts are pinned here.
  EXPECT_EQ(dirname("", W).error(), "path does not have a parent");
  EXPECT_EQ(basename("a\\..", nullptr, W).error(), "path does not have a basename");
  EXPECT_EQ(extname("a", W).error(), "path does not have an extension");
}

TEST(PathRules, BasenameCutsOnlyAnExactExtension) {
  // The extension to cut is given with its dot, although extname returns it without one. A null
  // pointer, as in the table above, cuts nothing.
  const std::string txt = ".txt", pdf = ".pdf";
  EXPECT_EQ(shown(basename("C:\\x\\report.txt", &txt, W)), "report");
  EXPECT_EQ(shown(basename("C:\\x\\report.txt", &pdf, W)), "report.txt");
  EXPECT_EQ(shown(basename("/x/report.txt", &txt, P)), "report");
}

TEST(PathRules, IsAbsolute) {
  struct Case { Style style; std::string input; bool expected; };
  // On Windows a path needs both a prefix and a root to be absolute: `C:x` lacks the root and `\x`
  // lacks the drive.
  const Case cases[] = {
      {W, "C:\\x", true},       {W, "c:/x", true},        {W, "C:x", false},   {W, "\\x", false},
      {W, "x", false},          {W, "\\\\srv\\share", true}, {W, "//srv/share/x", true},
      {W, "\\\\?\\C:\\x", true}, {W, "", false},
      {P, "/a", true},          {P, "a", false},          {P, "C:\\x", false}, {P, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_absolute(c.input, c.style), c.expected) << c.input;
}

TEST(PathRules, ResolveAndPush) {
  EXPECT_EQ(resolve("C:\\work", {"a", "..\\b"}, W), "C:\\work\\b");
  EXPECT_EQ(resolve("C:\\work", {"D:\\x", "y"}, W), "D:\\x\\y");
  // A piece with a root but no drive keeps the drive of the working directory and replaces the
  // rest.
  EXPECT_EQ(resolve("C:\\work", {"\\top"}, W), "C:\\top");
  EXPECT_EQ(resolve("\\\\?\\C:\\work", {}, W), "C:\\work");
  // `/etc` discards `/home/u/a`, then `..` removes `etc`, which leaves `/b`.
  EXPECT_EQ(resolve("/home/u", {"a", "/etc", "../b"}, P), "/b");
  EXPECT_EQ(push("C:\\Users\\u\\Music", "a/b.mp3", W), "C:\\Users\\u\\Music\\a\\b.mp3");
  EXPECT_EQ(push("C:\\Users\\u\\Music", "D:\\x", W), "D:\\x");
  EXPECT_EQ(push("/home/u", "/etc/x", P), "/etc/x");
}

// resolve is defined as pushing each piece onto the written previous result and normalizing the last;
// it keeps components between pieces instead. Both must agree on every sequence of tricky pieces:
// prefixes (verbatim ones among them, whose written form reads back differently), roots, `.`, `..`,
// empty pieces and drive-relative names.
TEST(PathRules, ResolveEqualsPushingEachPiece) {
  const std::vector<std::string> windows_pieces{
      "a",  "b\\c", "..",  ".",   "",        "\\top", "C:",      "C:x",         "D:\\y",         "\\\\srv\\share",
      "//srv/share/z", "\\\\.\\dev", "\\\\?\\C:\\v/w", "\\\\?\\UNC\\s\\sh\\p/q", "\\\\?\\name",
      "\\\\?\\UNC\\?\\UNC", "\\\\?\\UNC\\?\\x", "s", "sh", "../..", "./d/"};
  const std::vector<std::string> posix_pieces{"a", "b/c", "..", ".", "", "/top", "//x", "./d/", "../..", "C:\\x"};
  // The slow reference: each push reads the text written by the one before, and normalization
  // comes once, at the end.
  const auto by_text = [](std::string_view cwd, const std::vector<std::string>& pieces, Style style) {
    std::string path(cwd);
    for (const std::string& piece : pieces) path = push(path, piece, style);
    return normalize_lexically(path, style);
  };
  struct Run { Style style; std::string cwd; const std::vector<std::string>* alphabet; };
  const Run runs[] = {{W, "C:\\work", &windows_pieces}, {W, "\\\\?\\C:\\w/x", &windows_pieces},
                      {W, "", &windows_pieces},          {P, "/home/u", &posix_pieces},
                      {P, "", &posix_pieces}};
  std::uint32_t seed = 12345;  // a fixed linear congruential sequence: the same cases every run
  // Returns a number from 0 to bound - 1, so bound must not be zero. The shift drops the low bits,
  // which repeat quickly in a generator modulo 2^32. The seed runs on across the runs, so a change
  // to an alphabet or to the order of runs also changes the later cases.
  const auto next = [&seed](std::size_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::size_t>(seed >> 8) % bound;
  };
  for (const Run& run : runs) {
    for (int round = 0; round < 3000; ++round) {
      std::vector<std::string> pieces(1 + next(6));
      for (auto& piece : pieces) piece = (*run.alphabet)[next(run.alphabet->size())];
      std::string shown_pieces;
      // The brackets make an empty piece visible, as `[]`.
      for (const auto& piece : pieces) shown_pieces += "[" + piece + "]";
      ASSERT_EQ(resolve(run.cwd, pieces, run.style), by_text(run.cwd, pieces, run.style))
          << run.cwd << " " << shown_pieces;
    }
  }
}

// 200,000 pieces: read again from the start for each piece, this would take hours.
TEST(PathRules, ResolveManyPieces) {
  std::vector<std::string> pieces;
  for (int i = 0; i < 100'000; ++i) {
    pieces.emplace_back("d");
    pieces.emplace_back(i % 2 == 0 ? "e" : "..");
  }
  std::string expected = "/w";
  for (int i = 0; i < 50'000; ++i) expected += "/d/e";  // each d, e, d, .. leaves d, e
  EXPECT_EQ(resolve("/w", pieces, P), expected);
  // The last piece was `..`; a rooted one in its place must throw away the long path built so far
  // and keep the drive.
  pieces.back() = "\\top";
  EXPECT_EQ(resolve("C:\\w", pieces, W), "C:\\top");
}

TEST(PathRules, ResourceRelative) {
  // Nothing is cancelled here: a `..` becomes a `_up_` component and a root becomes `_root_`, so
  // the result stays relative. `.` is dropped and so is the drive.
  EXPECT_EQ(resource_relative("../a/./b", W), "_up_\\a\\b");
  EXPECT_EQ(resource_relative("C:\\x\\y", W), "_root_\\x\\y");
  EXPECT_EQ(resource_relative(".\\C:", W), ".\\C:");  // not the drive-relative "C:"
  EXPECT_EQ(resource_relative("/etc/x", W), "_root_\\etc\\x");
  // "/" is no separator in a verbatim path's names, but is one once rendered (found by fuzzing).
  EXPECT_EQ(resource_relative("\\\\?\\C:\\a\\../", W), "_root_\\a\\_up_");
  EXPECT_EQ(resource_relative("../../a", P), "_up_/_up_/a");
  EXPECT_EQ(resource_relative("/a", P), "_root_/a");
}

}  // namespace
}  // namespace pellanova::paths
