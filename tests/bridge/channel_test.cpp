// Channels: references, delivery forms and thresholds, indexes and the end message, the fetch command.
#include "bridge/channel.hpp"
#include "plugins/channel_plugin.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/kit/bridge_bench.hpp"

namespace pellanova {
namespace {

using testing::BridgeBench;
using testing::BytesEvaluation;
using testing::fake_webview;
using testing::fake_webview_record;

TEST(ChannelReference, ParsesIdsAndRejectsTheRest) {
  // Ids are unsigned 32-bit numbers: 4294967295 is the largest accepted, and one more is an error
  // instead of wrapping to 0. A leading plus is allowed, a minus is not, and the prefix must start
  // the text.
  EXPECT_EQ(parse_channel_reference("__CHANNEL__:7"), 7u);
  EXPECT_EQ(parse_channel_reference("__CHANNEL__:+7"), 7u);
  EXPECT_EQ(parse_channel_reference("__CHANNEL__:4294967295"), 4294967295u);
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:-1", "__CHANNEL__:4294967296", "CHANNEL:7", "x__CHANNEL__:7"}) {
    auto id = parse_channel_reference(bad);
    ASSERT_FALSE(id) << bad;
    EXPECT_EQ(id.error(),
              std::string("invalid channel value `") + bad + "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

// Builds the exact script expected for a parked body. The data id goes into the header that
// fetches the body, the channel id selects the callback, and message is a JavaScript expression
// over `response`.
std::string fetch_script(std::uint32_t channel, std::uint32_t data, const std::string& message) {
  return "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': '" +
         std::to_string(data) + "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" +
         std::to_string(channel) + ", " + message + ")).catch(console.error)";
}

TEST(Channel, InlinesSmallMessagesAndParksLargeOnes) {
  BridgeBench bench;
  // The two quotes count towards the size, so json_of(8191) is 8191 characters long with 8189
  // letters inside.
  auto json_of = [](std::size_t size) { return "\"" + std::string(size - 2, 'j') + "\""; };
  // These sit on either side of the JSON limit: 8191 characters go inline, 8192 are parked. For
  // bytes the same step lies between 1023 and 1024.
  std::string json8191 = json_of(8191), json8192 = json_of(8192);
  Bytes bytes1023(1023, 7), bytes1024(1024, 9);
  std::string inline_bytes = "new Uint8Array(" + Json(bytes1023).dump() + ").buffer";
  {
    auto channel = std::make_shared<Channel>(bench.channels, 9, bench.page_address());
    ASSERT_TRUE(channel->send(JsonText{json8191}));
    ASSERT_TRUE(channel->send(JsonText{json8192}));
    ASSERT_TRUE(channel->send(bytes1023));
    ASSERT_TRUE(channel->send(bytes1024));
    auto holder = channel;  // a second holder: the end message waits for the last one
    channel.reset();
    // Still four scripts, since dropping one of two holders must not end the channel.
    EXPECT_EQ(bench.page->scripts.size(), 4u);
  }
  // Leaving the block released the last holder, which sent the end message as the fifth script.
  // The loop was never run: on the main thread scripts are evaluated at once.
  ASSERT_EQ(bench.page->scripts.size(), 5u);
  const std::uint32_t first = BridgeBench::parked_id(bench.page->scripts[1]);
  const std::uint32_t second = BridgeBench::parked_id(bench.page->scripts[3]);
  EXPECT_NE(first, second);
  // Inline and parked messages draw on one index sequence, and the end message takes the next
  // number, here 4 after four sends.
  const std::vector<std::string> expected = {
      "window.__SHELL_INTERNALS__.runCallback(9, { message: " + json8191 + ", index: 0 })",
      fetch_script(9, first, "{ message: response, index: 1 }"),
      "window.__SHELL_INTERNALS__.runCallback(9, { message: " + inline_bytes + ", index: 2 })",
      fetch_script(9, second, "{ message: response, index: 3 }"),
      "window.__SHELL_INTERNALS__.runCallback(9, { end: true, index: 4 })",
  };
  EXPECT_EQ(bench.page->scripts, expected);
  // Parked bodies outlive their channel, because the page may fetch them after the end message.
  ASSERT_EQ(bench.channels.parked_count(), 2u);
  EXPECT_EQ(std::get<JsonText>(*bench.channels.take(first, bench.page_address())).text, json8192);
  EXPECT_EQ(std::get<Bytes>(*bench.channels.take(second, bench.page_address())), bytes1024);

  // A channel that never sent anything ends with index 0.
  bench.page->scripts.clear();
  std::make_shared<Channel>(bench.channels, 3, bench.page_address()).reset();
  EXPECT_EQ(bench.page->scripts, std::vector<std::string>{"window.__SHELL_INTERNALS__.runCallback(3, { end: true, index: 0 })"});
}

TEST(Channel, SendsFromOtherThreadsAndFailsForAGoneWebView) {
  BridgeBench bench;
  // Declared after the bench and so destroyed before it, which leaves the store alive while the
  // channel ends.
  auto channel = std::make_shared<Channel>(bench.channels, 1, bench.page_address());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([channel] {
      // A failed ASSERT leaves only this lambda, so the other threads carry on and the count
      // checked below comes out short.
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(channel->send_json(Json(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  // Sends from other threads are posted to the loop, so no script reaches the web view until the
  // loop runs.
  EXPECT_TRUE(bench.page->scripts.empty());
  bench.loop.run_until_idle();
  ASSERT_EQ(bench.page->scripts.size(), 100u);
  std::set<std::string> indexes;  // every index 0..99 exactly once
  // Keeps the tail from "index: " onwards, such as "index: 7 })". Four threads with 25 sends each
  // must give 100 different tails; their order is left open because the threads interleave.
  for (const auto& script : bench.page->scripts) indexes.insert(script.substr(script.find("index: ")));
  EXPECT_EQ(indexes.size(), 100u);
  EXPECT_EQ(channel->sent(), 100u);

  // On the main thread a gone web view is reported to the sender, and nothing is parked for it.
  bench.webview->native.reset();
  EXPECT_FALSE(channel->send(JsonText{"1"}));
  // 2000 bytes is above the inline limit and would normally be parked, so the count of zero shows
  // that the failed send left no body behind.
  EXPECT_FALSE(channel->send(Bytes(2000)));
  EXPECT_EQ(bench.channels.parked_count(), 0u);
}

// A web view that hands bytes to scripts gets large binary channel messages as they are, up to its limit,
// from any thread; the rest, and one-shot answers, are parked as elsewhere.
TEST(Channel, HandsLargeBytesToAWebViewThatTakesThem) {
  BridgeBench bench;
  bench.webview = fake_webview_record("main", {.url = "https://app.example/", .bytes_evaluation_limit = 4096});
  // Replacing the record destroys the old view, so the page pointer must be set again. Both happen
  // before the channel is created, because it takes its page address then.
  bench.page = &fake_webview(*bench.webview);
  auto channel = std::make_shared<Channel>(bench.channels, 5, bench.page_address());
  // Exactly at the limit of 4096, which is still handed over directly; the 4097 bytes sent further
  // down are parked.
  ASSERT_TRUE(channel->send(Bytes(4096, 1)));
  std::thread([channel] { ASSERT_TRUE(channel->send(Bytes(2000, 2))); }).join();
  bench.loop.run_until_idle();
  ASSERT_TRUE(channel->send(Bytes(4097, 3)));
  // At 3000 bytes this would fit the limit, but one-shot answers are parked regardless.
  ASSERT_TRUE(send_one_shot(bench.channels, bench.page_address(), 6, Bytes(3000, 4)));
  const std::vector<BytesEvaluation> expected = {
      {BridgeBench::kPage, "(bytes) => window.__SHELL_INTERNALS__.runCallback(5, { message: bytes, index: 0 })",
       Bytes(4096, 1)},
      {BridgeBench::kPage, "(bytes) => window.__SHELL_INTERNALS__.runCallback(5, { message: bytes, index: 1 })",
       Bytes(2000, 2)},
  };
  EXPECT_EQ(bench.page->bytes_evaluations, expected);
  // Direct handovers are recorded apart from ordinary scripts, so only the two fetch scripts
  // appear here.
  ASSERT_EQ(bench.page->scripts.size(), 2u);
  const std::uint32_t parked = BridgeBench::parked_id(bench.page->scripts[0]);
  EXPECT_EQ(bench.page->scripts[0], fetch_script(5, parked, "{ message: response, index: 2 }"));
  EXPECT_EQ(std::get<Bytes>(*bench.channels.take(parked, bench.page_address())), Bytes(4097, 3));
  const std::uint32_t answer = BridgeBench::parked_id(bench.page->scripts[1]);
  // A one-shot callback receives the bare response, with no message wrapper or index.
  EXPECT_EQ(bench.page->scripts[1], fetch_script(6, answer, "response"));
}

TEST(ChannelFetch, AnswersParkedBodiesOnce) {
  BridgeBench bench;
  Plugin plugin = make_channel_plugin();
  ASSERT_EQ(plugin.name, "__SHELL_CHANNEL__");
  ASSERT_EQ(plugin.commands.size(), 1u);
  std::uint32_t json_id = bench.channels.park(bench.page_address(), JsonText{R"({"big":true})"});
  std::uint32_t bytes_id = bench.channels.park(bench.page_address(), Bytes{1, 2, 3});
  std::uint32_t array_id = bench.channels.park(bench.page_address(), ByteArray{{4, 5}});

  auto fetch = [&](std::optional<std::string> header) {
    Headers headers;
    // The scripts write this header as Shell-Channel-Id; the lower-case spelling here must find it
    // as well.
    if (header) headers.entries.emplace_back("shell-channel-id", *header);
    return fetch_parked(bench.channels, headers, bench.page_address()).outcome;
  };
  using Outcome = decltype(InvokeResponse::outcome);
  auto failed = [](const char* text) { return Outcome{InvokeResponse::Failure{Json(text)}}; };
  EXPECT_EQ(std::get<InvokeResponse::JsonText>(fetch(std::to_string(json_id))).text, R"({"big":true})");
  // The first fetch removed the body, so asking again with the same valid id reports missing data,
  // not a bad header.
  EXPECT_EQ(fetch(std::to_string(json_id)), failed("data not found"));
  EXPECT_EQ(std::get<Bytes>(fetch("+" + std::to_string(bytes_id))), Bytes({1, 2, 3}));
  EXPECT_EQ(fetch(std::to_string(bytes_id)), failed("data not found"));
  // A ByteArray comes back as its own kind and is not turned into Bytes, so the form chosen when
  // parking survives the fetch.
  EXPECT_EQ(std::get<ByteArray>(fetch(std::to_string(array_id))).bytes, Bytes({4, 5}));
  // No header, a letter, a minus sign, a stray byte after the digit, and one past the 32-bit range
  // all give the same message. The whole value must be a number, not just its start.
  for (std::optional<std::string> bad : {std::optional<std::string>(), std::optional<std::string>("x"),
                                         std::optional<std::string>("-1"), std::optional<std::string>("1\x01"),
                                         std::optional<std::string>("4294967296")}) {
    EXPECT_EQ(fetch(bad), failed("missing channel id header"));
  }
  // Each of the three bodies was taken by its one successful fetch.
  EXPECT_EQ(bench.channels.parked_count(), 0u);
}

}  // namespace
}  // namespace pellanova
