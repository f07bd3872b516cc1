// image|new with a 1024 x 1024 RGBA array and image|rgba back: the JSON number arrays are the cost.
#include <benchmark/benchmark.h>

#include "bridge/arguments.hpp"
#include "plugins/image_plugin.hpp"
#include "support/json_fast.hpp"

namespace {

using pellanova::Json;

constexpr std::uint32_t kSide = 1024;

std::vector<std::uint8_t> pixels() {
  std::vector<std::uint8_t> bytes(std::size_t{kSide} * kSide * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return bytes;
}

// The request body as the page sends it.
std::string body_text() {
  return "{\"rgba\":" + pellanova::byte_array_json(pixels()) + ",\"width\":1024,\"height\":1024}";
}

// Reading the body text into JSON (the call transport's part of image|new).
void BM_ParseNewBody(benchmark::State& state) {
  const std::string text = body_text();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNewBody)->Unit(benchmark::kMillisecond);

// The same through the fast reader for plain call bodies.
void BM_ReadNewBodyFast(benchmark::State& state) {
  const std::string text = body_text();
  for (auto _ : state) benchmark::DoNotOptimize(pellanova::support::read_json_fast(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadNewBodyFast)->Unit(benchmark::kMillisecond);

// The command's own part of image|new: the byte array from the parsed JSON.
void BM_DecodeRgba(benchmark::State& state) {
  const pellanova::InvokeBody body = Json::parse(body_text());
  const pellanova::Arguments args(body, "new");
  const Json& rgba = std::get<Json>(body)["rgba"];
  for (auto _ : state) benchmark::DoNotOptimize(pellanova::decode_byte_array(args, "rgba", rgba));
}
BENCHMARK(BM_DecodeRgba)->Unit(benchmark::kMillisecond);

// image|rgba: the answer's JSON text written straight from the bytes.
void BM_WriteRgba(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = pixels();
  for (auto _ : state) benchmark::DoNotOptimize(pellanova::byte_array_json(bytes));
}
BENCHMARK(BM_WriteRgba)->Unit(benchmark::kMillisecond);

// What a JSON value of the same array would cost to build and write (the slow path avoided).
void BM_WriteRgbaThroughJsonValue(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = pixels();
  for (auto _ : state) benchmark::DoNotOptimize(Json(bytes).dump());
}
BENCHMARK(BM_WriteRgbaThroughJsonValue)->Unit(benchmark::kMillisecond);

}  // namespace
