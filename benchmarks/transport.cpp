// Native handling of calls on the HTTP route: a scheme request in, its response out, with a small command.
// The goal is at least 1,000,000 calls per second on one core.
#include <benchmark/benchmark.h>

#include <memory>

#include "bridge/channel.hpp"
#include "bridge/transport.hpp"
#include "runtime/shell.hpp"

namespace pellanova {
namespace {

class NullWebView : public platform::WebView {
 public:
  Result<void> evaluate_script(const std::string&) override { return {}; }
  Result<void> navigate(const std::string&) override { return {}; }
  void set_theme(platform::Theme) override {}
  platform::PhysicalPosition position() const override { return {}; }
  platform::PhysicalSize size() const override { return {}; }
  std::string url() const override { return {}; }
};

platform::SchemeRequest title_request() {
  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Awindow%7Ctitle";
  request.path = "/plugin%3Awindow%7Ctitle";
  request.headers = {{"Content-Type", "application/json"}, {"Shell-Invoke-Key", "0123456789abcdefghij"},
                     {"Origin", "https://app.pellanova.com"}, {"Shell-Callback", "3735928559"},
                     {"Shell-Error", "4022250974"}, {"Accept", "*/*"}};
  std::string body = "{}";
  request.body.assign(body.begin(), body.end());
  return request;
}

// The transport alone: reading the request, a command that answers at once, writing the response.
void BM_HttpRouteReadAndAnswer(benchmark::State& state) {
  auto webview = std::make_shared<WebViewRecord>();
  webview->label = "main";
  webview->native = std::make_unique<NullWebView>();
  const platform::SchemeRequest prototype = title_request();
  CallSink sink = [](InvokeRequest request, Responder respond) {
    benchmark::DoNotOptimize(request);
    respond(InvokeResponse::ok(Json("Pellanova")));
  };
  std::size_t bytes = 0;
  for (auto _ : state) {
    serve_http(webview, prototype, [&](platform::SchemeResponse response) { bytes += response.body.size(); }, sink);
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpRouteReadAndAnswer);

}  // namespace
}  // namespace pellanova
