// Matching speed of URL patterns: `test(url)` over realistic pattern / page URL pairs
// (benchmarks/urlpattern_set.txt: page origins with paths, wildcards, named groups, an alternation;
// half of them match), patterns constructed once, and in the same run npm's urlpattern-polyfill under
// node over the same pairs (benchmarks/urlpattern_node.mjs; installed by tools/node-deps). The
// ns_per_match counters (CPU time per match) compare directly; polyfill_over_ours is their ratio.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/urlpattern/urlpattern.hpp"

namespace {

using pellanova::urlpattern::UrlPattern;

const std::string polyfill_module =
    PELLANOVA_BENCHMARK_DIR "/../build/node-deps/node_modules/urlpattern-polyfill/dist/urlpattern.js";

struct Pair {
  UrlPattern pattern;
  std::string url;
};

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> list = [] {
    std::vector<Pair> out;
    std::ifstream file(PELLANOVA_BENCHMARK_DIR "/urlpattern_set.txt");
    std::string line;
    while (std::getline(file, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t tab = line.find('\t');
      auto pattern = UrlPattern::create(line.substr(0, tab));
      if (pattern) out.push_back({std::move(*pattern), line.substr(tab + 1)});
    }
    return out;
  }();
  return list;
}

double ours_ns_per_match = 0;

double cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double set_ns_per_match(benchmark::State& state, double start_ns) {
  const double ns = (cpu_ns() - start_ns) / static_cast<double>(state.iterations() * pairs().size());
  state.counters["ns_per_match"] = ns;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs().size()));
  return ns;
}

// The work of the polyfill's `pattern.test(url)`: the page URL parsed, every component matched.
void BM_UrlPatternTest(benchmark::State& state) {
  if (pairs().empty()) state.SkipWithError("urlpattern_set.txt not found");
  const double start = cpu_ns();
  for (auto _ : state) {
    int matched = 0;
    for (const Pair& p : pairs()) matched += p.pattern.test(p.url) ? 1 : 0;
    benchmark::DoNotOptimize(matched);
  }
  ours_ns_per_match = set_ns_per_match(state, start);
}
BENCHMARK(BM_UrlPatternTest);

// exec(): the same match with each component's input and groups.
void BM_UrlPatternExec(benchmark::State& state) {
  const double start = cpu_ns();
  for (auto _ : state) {
    std::size_t groups = 0;
    for (const Pair& p : pairs())
      if (auto r = p.pattern.exec(p.url)) groups += r->components[5].groups.size();
    benchmark::DoNotOptimize(groups);
  }
  set_ns_per_match(state, start);
}
BENCHMARK(BM_UrlPatternExec);

// Runs benchmarks/urlpattern_node.mjs once and reports its CPU time per match.
void BM_PolyfillTest(benchmark::State& state) {
  std::string output;
  const std::string command = "node " PELLANOVA_BENCHMARK_DIR "/urlpattern_node.mjs '" + polyfill_module + "' 2 2>/dev/null";
  if (std::filesystem::exists(polyfill_module)) {
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
      if (pclose(pipe) != 0) output.clear();
    }
  }
  const auto result = pellanova::Json::parse(output, nullptr, false);
  if (!result.is_object() || !result.contains("ns_per_match")) {
    state.SkipWithError("node or urlpattern-polyfill is not installed (tools/node-deps)");
    for (auto _ : state) {
    }
    return;
  }
  const double ns = result["ns_per_match"].get<double>();
  for (auto _ : state) state.SetIterationTime(ns * 1e-9 * static_cast<double>(pairs().size()));
  state.counters["ns_per_match"] = ns;
  if (ours_ns_per_match > 0) state.counters["polyfill_over_ours"] = ns / ours_ns_per_match;
}
BENCHMARK(BM_PolyfillTest)->UseManualTime()->Iterations(1);

}  // namespace
