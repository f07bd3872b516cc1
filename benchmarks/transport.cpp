// Native handling of calls on the HTTP route: a scheme request in, its response out, with a small command.
// The goal is at least 1,000,000 calls per second on one core.
#include <benchmark/benchmark.h>

#include <memory>

#include "bridge/attach.hpp"
#include "bridge/channel.hpp"
#include "bridge/transport.hpp"
#include "platform/headless/headless.hpp"
#include "runtime/shell.hpp"
#include "tests/kit/fake_webview.hpp"

namespace pellanova {
namespace {

platform::SchemeRequest title_request() {
  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Awindow%7Ctitle";
  request.headers = {{"Content-Type", "application/json"}, {"Shell-Invoke-Key", "0123456789abcdefghij"},
                     {"Origin", "https://app.pellanova.com"}, {"Shell-Callback", "3735928559"},
                     {"Shell-Error", "4022250974"}, {"Accept", "*/*"}};
  std::string body = "{}";
  request.body.assign(body.begin(), body.end());
  return request;
}

// The transport alone: reading the request, a command that answers at once, writing the response.
void BM_HttpRouteReadAndAnswer(benchmark::State& state) {
  auto webview = testing::fake_webview_record("main", {.record = false}, std::nullopt);
  const platform::SchemeRequest prototype = title_request();
  CallSink sink = [](InvokeRequest request, Responder respond) {
    benchmark::DoNotOptimize(take_body(request));  // as an admitted call's
    benchmark::DoNotOptimize(request);
    respond(InvokeResponse::ok(Json("Pellanova")));
  };
  platform::headless::HeadlessLoop loop;
  std::size_t bytes = 0;
  for (auto _ : state) {
    serve_http(webview, prototype, [&](platform::SchemeResponse response) { bytes += response.body.size(); }, sink,
               loop);
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpRouteReadAndAnswer);

}  // namespace
}  // namespace pellanova

#include "bridge/call_handler.hpp"
#include "context/application_context.hpp"
#include "platform/headless/headless.hpp"

namespace pellanova {
namespace {

// The whole native path of one call: the scheme request of web view "main" in, through origin
// classification, the invoke key check, the access check and dispatch, to a command that answers at once.
void BM_ShellCallSmallCommand(benchmark::State& state) {
  platform::headless::HeadlessPlatform platform;
  ApplicationContext context = make_application_context("https://app.pellanova.com/auth/login",
                                                         "http://localhost:3000/auth/login");
  const std::string key = "0123456789abcdefghij";
  Shell shell(context, platform, key, "");
  attach_bridge(shell);
  Plugin app{"app", {}};
  app.add({"version", [](Invocation&) -> Result<Reply> { return Json("0.1.0"); }});
  (void)shell.register_plugin(std::move(app));
  testing::add_fake_window(shell, "main", std::nullopt, {.record = false});

  platform::SchemeRequest prototype = title_request();
  prototype.url = "ipc://localhost/plugin%3Aapp%7Cversion";
  benchmark::IterationCount answered = 0;
  for (auto _ : state) {
    handle_scheme_request(shell, "main", prototype, [&](platform::SchemeResponse response) {
      answered += response.status == 200 && response.body.size() == 7;
    });
  }
  if (answered != state.iterations()) state.SkipWithError("a call was not answered with the version");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShellCallSmallCommand);

}  // namespace
}  // namespace pellanova

