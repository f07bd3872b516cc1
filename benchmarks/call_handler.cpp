// The native call handling of one small command on the headless platform: origin classification,
// invoke key check, access lookup and dispatch, without a transport.
#include <benchmark/benchmark.h>

#include "bridge/call_handler.hpp"
#include "context/application_context.hpp"
#include "platform/headless/headless.hpp"
#include "bridge/attach.hpp"
#include "runtime/shell.hpp"
#include "tests/kit/fake_webview.hpp"

namespace pellanova {
namespace {

// The shell and each request use this same key, so calls get past the invoke key check.
constexpr const char* key = "0123456789abcdefABCD";

// The shell is built once, outside the timed loop. The two benchmarks differ only in the page the
// call comes from.
void handle(benchmark::State& state, const char* command, const char* page) {
  auto context = make_application_context("https://app.example.com/auth/login", "http://localhost:3000/auth/login");
  platform::headless::HeadlessPlatform platform;
  Shell shell(context, platform, key, "");
  attach_bridge(shell);
  Plugin window{"window", {}};
  window.add({"title", [](Invocation&) -> Result<Reply> { return Json("Pellanova"); }});
  (void)shell.register_plugin(std::move(window));
  testing::add_fake_window(shell, "main", std::nullopt, {.record = false});

  std::size_t answers = 0;
  for (auto _ : state) {
    // handle takes the request by move, so a new one is filled in each round and its cost is part
    // of the result.
    InvokeRequest request;
    request.command = command;
    request.page_url = page;
    request.webview_label = "main";
    request.invoke_key = key;
    shell.calls().handle(std::move(request), [&](InvokeResponse response) {
      benchmark::DoNotOptimize(response);
      ++answers;
    });
  }
  // Items are answers, not rounds, so a call left unanswered would lower the reported rate.
  state.SetItemsProcessed(static_cast<std::int64_t>(answers));
}

// This page has the origin of the first address given to the context, and the page below matches
// neither address.
void BM_AllowedLocal(benchmark::State& state) { handle(state, "plugin:window|title", "https://app.example.com"); }
void BM_RefusedRemote(benchmark::State& state) { handle(state, "plugin:window|title", "https://evil.example"); }
BENCHMARK(BM_AllowedLocal);
BENCHMARK(BM_RefusedRemote);

}  // namespace
}  // namespace pellanova
