// Parsing speed of the URL parser over a realistic set (page URLs, origins, call transport paths with
// percent-encoded command names, relative references against a base), and, in the same run, Node's
// `new URL()` over the same set (benchmarks/url_node.mjs). Each iteration is one pass over the set;
// the ns_per_url counters (CPU time per URL) compare directly, and node_over_ours is their
// ratio.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/url/url.hpp"

namespace {

using pellanova::url::Url;

struct Case {
  std::string input;
  std::optional<std::string> base;
};

const std::vector<Case>& url_set() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> list;
    std::ifstream file(PELLANOVA_BENCHMARK_DIR "/url_set.txt");
    std::string line;
    while (std::getline(file, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos)
        list.push_back({line, std::nullopt});
      else
        list.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return list;
  }();
  return cases;
}

double ours_ns_per_url = 0;

// CPU time of this thread: the machine is shared, so CPU time compares better than wall time.
double cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double set_ns_per_url(benchmark::State& state, double start_ns) {
  const double ns = (cpu_ns() - start_ns) / static_cast<double>(state.iterations() * url_set().size());
  state.counters["ns_per_url"] = ns;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * url_set().size()));
  return ns;
}

// The same work as `new URL(input, base)`: the base is a text, parsed for every call.
void BM_UrlParse(benchmark::State& state) {
  const auto& cases = url_set();
  if (cases.empty()) state.SkipWithError("url_set.txt not found");
  const double start = cpu_ns();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const Case& c : cases) {
      std::optional<Url> url;
      if (c.base) {
        const auto base = Url::parse(*c.base);
        url = Url::parse(c.input, base ? &*base : nullptr);
      } else {
        url = Url::parse(c.input);
      }
      total += url ? url->href().size() : 1;
    }
    benchmark::DoNotOptimize(total);
  }
  ours_ns_per_url = set_ns_per_url(state, start);
}
BENCHMARK(BM_UrlParse);

// The shell's own use: bases (the application URL, the page URL) are parsed once.
void BM_UrlParseWithParsedBase(benchmark::State& state) {
  const auto& cases = url_set();
  std::vector<std::optional<Url>> bases;
  for (const Case& c : cases) bases.push_back(c.base ? Url::parse(*c.base) : std::nullopt);
  const double start = cpu_ns();
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto url = Url::parse(cases[i].input, bases[i] ? &*bases[i] : nullptr);
      total += url ? url->href().size() : 1;
    }
    benchmark::DoNotOptimize(total);
  }
  set_ns_per_url(state, start);
}
BENCHMARK(BM_UrlParseWithParsedBase);

// Runs benchmarks/url_node.mjs once and reports its time per pass over the set (the CPU time of the
// node process).
void BM_NodeNewUrl(benchmark::State& state) {
  std::string output;
  if (FILE* pipe = popen("node " PELLANOVA_BENCHMARK_DIR "/url_node.mjs 2 2>/dev/null", "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (pclose(pipe) != 0) output.clear();
  }
  const auto result = pellanova::Json::parse(output, nullptr, false);
  if (!result.is_object() || !result.contains("ns_per_url")) {
    state.SkipWithError("node is not installed or url_node.mjs failed");
    for (auto _ : state) {
    }
    return;
  }
  const double ns_per_url = result["ns_per_url"].get<double>();
  for (auto _ : state) state.SetIterationTime(ns_per_url * 1e-9 * static_cast<double>(url_set().size()));
  state.counters["ns_per_url"] = ns_per_url;
  if (ours_ns_per_url > 0) state.counters["node_over_ours"] = ns_per_url / ours_ns_per_url;
}
BENCHMARK(BM_NodeNewUrl)->UseManualTime()->Iterations(1);

}  // namespace
