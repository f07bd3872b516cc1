// plugin:path|resolve's rule over many pieces: each piece is pushed onto what came before, so the time
// must grow in step with the number of pieces (the fitted complexity reads N), not with its square.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "plugins/path_rules.hpp"

namespace {

using pellanova::paths::Style;

void resolve_pieces(benchmark::State& state, Style style) {
  std::vector<std::string> pieces;
  for (std::int64_t i = 0; i < state.range(0); ++i) pieces.emplace_back(i % 4 == 3 ? ".." : "folder");
  const std::string cwd = style == Style::Windows ? "C:\\work" : "/work";
  for (auto _ : state) benchmark::DoNotOptimize(pellanova::paths::resolve(cwd, pieces, style));
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ResolvePosix(benchmark::State& state) { resolve_pieces(state, Style::Posix); }
void BM_ResolveWindows(benchmark::State& state) { resolve_pieces(state, Style::Windows); }

BENCHMARK(BM_ResolvePosix)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();
BENCHMARK(BM_ResolveWindows)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
