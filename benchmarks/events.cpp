// Native side of event delivery: the cost of one emission to many listeners of one web view (collecting
// the ids under the table lock and building the delivery script), and of registrations. The page side
// is measured in the real engine by the end-to-end events benchmark.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/events.hpp"
#include "runtime/shell.hpp"
#include "tests/kit/fake_webview.hpp"

namespace pellanova {
namespace {

struct Fixture {
  // The web view counts the scripts' bytes and drops them, so the work is not optimised away.
  std::vector<std::shared_ptr<WebViewRecord>> webviews{testing::fake_webview_record("main", {.record = false})};
  EventHub hub{[this] { return webviews; }};
};

// One emission reaching `listeners` listeners of one web view, with a small object payload.
void BM_EmitToListeners(benchmark::State& state) {
  Fixture fixture;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    (void)fixture.hub.listen(*fixture.webviews[0], 1, "tick", EventTarget::any(), static_cast<std::uint32_t>(i));
  }
  const Json payload{{"count", 1}, {"text", "hello"}};
  for (auto _ : state) {
    auto sent = fixture.hub.emit("tick", payload);
    benchmark::DoNotOptimize(sent);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitToListeners)->Arg(1)->Arg(1000);

// A built-in window event with the window filter over 1,000 listeners of mixed targets.
void BM_WindowEventMixedTargets(benchmark::State& state) {
  Fixture fixture;
  const std::vector<EventTarget> targets{EventTarget::any(), EventTarget::window("main"),
                                         EventTarget::webview("main"), EventTarget::any_label("main")};
  for (std::uint32_t i = 0; i < 1000; ++i) {
    (void)fixture.hub.listen(*fixture.webviews[0], 1, "shell://resize", targets[i % targets.size()], i);
  }
  for (auto _ : state) fixture.hub.window_resized("main", {1000, 750});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowEventMixedTargets);

void BM_ListenUnlisten(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    auto id = fixture.hub.listen(*fixture.webviews[0], 1, "tick", EventTarget::any(), 1);
    fixture.hub.unlisten("main", 1, "tick", *id);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListenUnlisten);

}  // namespace
}  // namespace pellanova
