// image|new with a 1024 x 1024 RGBA array and image|rgba back. The whole native path of each call: the
// scheme request as the engine hands it (JSON body text) through the call transport, the call handling
// (origin, invoke key, access check, dispatch) and the command, to the response body. The JSON number
// arrays are the cost; the goal is under 100 ms per call. The steps are measured alone as well.
#include <benchmark/benchmark.h>

#include "runtime/arguments.hpp"
#include "bridge/transport.hpp"
#include "context/application_context.hpp"
#include "platform/headless/headless.hpp"
#include "plugins/image_plugin.hpp"
#include "bridge/attach.hpp"
#include "runtime/shell.hpp"
#include "support/json_fast.hpp"
#include "support/json_text.hpp"
#include "tests/kit/fake_webview.hpp"

namespace pellanova {
namespace {

constexpr std::uint32_t kSide = 1024;
constexpr const char* kKey = "0123456789abcdefghij";

std::vector<std::uint8_t> pixels() {
  std::vector<std::uint8_t> bytes(std::size_t{kSide} * kSide * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return bytes;
}

// The body of image|new as the page sends it.
std::string new_body() {
  return "{\"rgba\":" + support::byte_array_json(pixels()) + ",\"width\":1024,\"height\":1024}";
}

// The program's call handling on the headless platform with the image plugin and one web view "main".
struct ImageShell {
  platform::headless::HeadlessPlatform platform;
  ApplicationContext context =
      make_application_context("https://app.pellanova.com/auth/login", "http://localhost:3000/auth/login");
  Shell shell{context, platform, kKey, ""};
  std::shared_ptr<WebViewRecord> webview;

  static inline const platform::DocumentInfo kPage{1, true, "https://app.pellanova.com",
                                                   "https://app.pellanova.com/auth/login"};

  ImageShell() {
    attach_bridge(shell);
    (void)shell.register_plugin(make_image_plugin());
    webview = testing::add_fake_window(shell, "main", kPage, {.record = false});
  }

  static platform::SchemeRequest request(const char* encoded_command, const std::string& body) {
    platform::SchemeRequest request;
    request.method = "POST";
    request.url = std::string("ipc://localhost/") + encoded_command;
    request.headers = {{"Content-Type", "application/json"}, {"Shell-Invoke-Key", kKey},
                       {"Origin", "https://app.pellanova.com"}, {"Shell-Callback", "3735928559"},
                       {"Shell-Error", "4022250974"}, {"Accept", "*/*"}};
    request.body.assign(body.begin(), body.end());
    return request;
  }

  // One call; the response is handed to `answered`.
  void call(platform::SchemeRequest request, const std::function<void(const platform::SchemeResponse&)>& answered) {
    handle_scheme_request(shell, "main", std::move(request),
                          [&](platform::SchemeResponse response) { answered(response); });
  }
};

bool says_ok(const platform::SchemeResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (name == "Shell-Response") return value == "ok";
  }
  return false;
}

// image|new: 14.6 MB of JSON text in, a resource id out.
void BM_ImageNewWholeCall(benchmark::State& state) {
  ImageShell host;
  const platform::SchemeRequest prototype = ImageShell::request("plugin%3Aimage%7Cnew", new_body());
  for (auto _ : state) {
    state.PauseTiming();
    platform::SchemeRequest request = prototype;  // the engine hands over a body of its own
    state.ResumeTiming();
    std::uint32_t rid = 0;
    host.call(std::move(request), [&](const platform::SchemeResponse& response) {
      if (says_ok(response)) rid = Json::parse(response.body.begin(), response.body.end()).get<std::uint32_t>();
    });
    state.PauseTiming();
    if (!host.webview->resources.close(rid)) state.SkipWithError("image|new did not answer with a resource id");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * prototype.body.size()));
}
BENCHMARK(BM_ImageNewWholeCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// image|rgba: a resource id in, the 4 MiB of pixels out (as bytes, which the page turns into numbers).
void BM_ImageRgbaWholeCall(benchmark::State& state) {
  ImageShell host;
  const auto bytes = pixels();
  const std::uint32_t rid = *host.webview->resources.add(std::make_shared<Image>(bytes, kSide, kSide));
  const platform::SchemeRequest prototype =
      ImageShell::request("plugin%3Aimage%7Crgba", "{\"rid\":" + std::to_string(rid) + "}");
  std::size_t size = 0;
  for (auto _ : state) {
    host.call(prototype, [&](const platform::SchemeResponse& response) {
      size = says_ok(response) ? response.body.size() : 0;
    });
  }
  if (size != bytes.size()) state.SkipWithError("image|rgba did not answer with the pixels");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ImageRgbaWholeCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// image|new on the message route (the fallback when the page cannot reach the custom scheme): the posted
// record's text in, the answer script handed to the web view.
void BM_ImageNewMessageRoute(benchmark::State& state) {
  ImageShell host;
  const std::string body = new_body();
  const std::string record = std::string("{\"cmd\":\"plugin:image|new\",\"callback\":1,\"error\":2,\"options\":{},") +
                             "\"payload\":" + body + ",\"__SHELL_INVOKE_KEY__\":\"" + kKey + "\"}";
  for (auto _ : state) {
    handle_posted_message(host.shell, "main", record, ImageShell::kPage);
    state.PauseTiming();
    host.webview->resources.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_ImageNewMessageRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps alone. Reading the body of image|new into a JSON value with the general reader (the path
// avoided: one JSON value per byte)...
void BM_NewBodyGeneralReader(benchmark::State& state) {
  const std::string text = new_body();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_NewBodyGeneralReader)->Unit(benchmark::kMillisecond);

// ...and with the call transport's reader, which keeps the pixel array as bytes.
void BM_NewBodyByteReader(benchmark::State& state) {
  const std::string text = new_body();
  static constexpr std::string_view members[] = {"rgba"};
  for (auto _ : state) benchmark::DoNotOptimize(support::read_json_fast(text, members));
}
BENCHMARK(BM_NewBodyByteReader)->Unit(benchmark::kMillisecond);

// The answer of image|rgba written straight from the bytes, and through a JSON value (the path avoided).
void BM_RgbaAnswerText(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = pixels();
  for (auto _ : state) benchmark::DoNotOptimize(support::byte_array_json(bytes));
}
BENCHMARK(BM_RgbaAnswerText)->Unit(benchmark::kMillisecond);

void BM_RgbaAnswerThroughJsonValue(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = pixels();
  for (auto _ : state) benchmark::DoNotOptimize(Json(bytes).dump());
}
BENCHMARK(BM_RgbaAnswerThroughJsonValue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellanova
