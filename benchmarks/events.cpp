// Native side of event delivery: the cost of one emission to many listeners of one web view (collecting
// the ids under the table lock and building the delivery script), and of registrations. The page side
// is measured in the real engine by the end-to-end events benchmark.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/events.hpp"
#include "runtime/shell.hpp"

namespace pellanova {
namespace {

// Takes scripts and drops them, keeping only their total size so the work is not optimised away.
class SinkWebView : public platform::WebView {
 public:
  Result<void> evaluate_script(platform::DocumentId, const std::string& script) override {
    bytes += script.size();
    return {};
  }
  Result<void> navigate(const std::string&) override { return {}; }
  void set_theme(platform::Theme) override {}
  platform::PhysicalPosition position() const override { return {}; }
  platform::PhysicalSize size() const override { return {}; }
  std::string url() const override { return {}; }
  std::size_t bytes = 0;
};

struct Fixture {
  Fixture() {
    auto record = std::make_shared<WebViewRecord>();
    record->label = "main";
    record->window_label = "main";
    record->native = std::make_unique<SinkWebView>();
    record->documents.started({1, true, "https://app.example", "https://app.example/"});
    webviews.push_back(record);
  }
  std::vector<std::shared_ptr<WebViewRecord>> webviews;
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
    fixture.hub.unlisten("tick", *id);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListenUnlisten);

}  // namespace
}  // namespace pellanova
