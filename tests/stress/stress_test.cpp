// The shell under load from several threads, on the headless platform (run under ThreadSanitizer by the
// tsan preset): calls answered from the task pool, channels streamed from worker threads, emissions from
// many threads to many listeners, and web views closed while answers and channel messages are in flight.
// Nothing is lost, nothing is answered twice, and order holds where the system promises it.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "support/task_pool.hpp"
#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using testing::ShellFixture;
using namespace std::chrono_literals;

constexpr int kSenders = 4;
constexpr int kCallsPerSender = 5000;
constexpr int kChannels = 6;
constexpr int kMessagesPerChannel = 1000;

// Work started by the stress plugin that has not finished yet (answers and streams on other threads).
std::atomic<int> in_flight{0};

// A test plugin: `later` answers its argument `n` from the task pool; `stream` sends `count` messages
// (0, 1, ...) on channel `channel` from a thread of its own, then releases the channel (its end message).
Plugin stress_plugin() {
  Plugin plugin;
  plugin.name = "stress";
  plugin.add({"later", [](Invocation& inv) -> Result<Reply> {
    auto n = inv.args().required<std::int64_t>("n");
    if (!n) return std::unexpected(n.error());
    ++in_flight;
    support::spawn([respond = std::move(inv.respond), n = *n]() mutable {
      respond(InvokeResponse::ok(Json(n)));
      --in_flight;
    });
    return Reply::later();
  }});
  plugin.add({"stream", [](Invocation& inv) -> Result<Reply> {
    auto channel = channel_argument(inv, "channel");
    if (!channel) return std::unexpected(channel.error());
    auto count = inv.args().required<int>("count");
    if (!count) return std::unexpected(count.error());
    ++in_flight;
    std::thread([channel = std::move(*channel), count = *count]() mutable {
      for (int i = 0; i < count; ++i) (void)channel->send_json(Json(i));
      channel.reset();
      --in_flight;
    }).detach();
    return Json(nullptr);
  }});
  return plugin;
}

// The program's context, with the stress commands and event listening allowed in every window.
testing::ShellFixtureOptions stress_options() {
  testing::ShellFixtureOptions options;
  options.adjust_context = [](ApplicationContext& context) {
    auto& allowed = context.permissions.access.allowed;
    auto rules = allowed.at("plugin:app|version");
    for (auto& rule : rules) rule.windows = {*support::Glob::compile("*")};
    for (const char* command : {"plugin:stress|later", "plugin:stress|stream", "plugin:event|listen"}) {
      allowed[command] = rules;
    }
  };
  return options;
}

struct StressShell : ShellFixture {
  StressShell() : ShellFixture(stress_options()) {
    EXPECT_TRUE(shell.register_plugin(stress_plugin()));
    local_page = local_origin() + "/auth/login";
  }
  // Pumps the loop until the stress plugin's threads are done and nothing is left to run.
  void settle() {
    EXPECT_TRUE(platform->headless_loop().run_until([] { return in_flight.load() == 0; }, 120s));
    platform->run_until_idle();
  }
  // A call on the message route, as window.ipc.postMessage sends it.
  std::string record(const std::string& cmd, std::uint32_t callback, const Json& payload) {
    return Json{{"cmd", cmd},         {"callback", callback}, {"error", callback + 1u}, {"payload", payload},
                {"options", nullptr}, {"__SHELL_INVOKE_KEY__", shell.invoke_key()}}
        .dump();
  }
  std::string local_page;
};

// Answer scripts of a page: callback id -> every value it was called with, in order.
std::map<std::uint32_t, std::vector<std::string>> callbacks(const std::vector<std::string>& scripts) {
  static const std::regex call(R"(^window\.__SHELL_INTERNALS__\.runCallback\((\d+), (.*)\)$)");
  std::map<std::uint32_t, std::vector<std::string>> seen;
  for (const auto& script : scripts) {
    std::smatch match;
    if (std::regex_match(script, match, call)) seen[std::stoul(match[1])].push_back(match[2]);
  }
  return seen;
}

TEST(Stress, CallsFromSeveralThreadsAreEachAnsweredOnce) {
  StressShell f;
  std::mutex mutex;
  std::map<std::int64_t, int> http_answers;
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerSender; ++i) {
        const std::int64_t n = t * kCallsPerSender + i;
        // Even senders use the HTTP route, odd ones the message route; the page lives on the main thread.
        if (t % 2 == 0) {
          f.platform->loop().post([&f, &mutex, &http_answers, n] {
            f.page().send_scheme_request(f.make_request("plugin:stress|later", Json{{"n", n}}.dump()),
                                         [&mutex, &http_answers, n](platform::SchemeResponse response) {
                                           std::lock_guard lock(mutex);
                                           ++http_answers[n];
                                           EXPECT_EQ(ShellFixture::body_text(response), std::to_string(n));
                                         });
          });
        } else {
          f.platform->loop().post([&f, n] {
            f.page().post_message(f.record("plugin:stress|later", static_cast<std::uint32_t>(2 * n), Json{{"n", n}}),
                                  f.local_page);
          });
        }
      }
    });
  }
  for (auto& sender : senders) sender.join();
  const std::size_t expected_http = kSenders / 2 * kCallsPerSender;
  f.platform->headless_loop().run_until(
      [&] {
        std::lock_guard lock(mutex);
        return http_answers.size() == expected_http && in_flight.load() == 0;
      },
      120s);
  f.settle();

  std::lock_guard lock(mutex);
  EXPECT_EQ(http_answers.size(), expected_http);
  for (const auto& [n, times] : http_answers) EXPECT_EQ(times, 1) << "call " << n;
  const auto answered = callbacks(f.page().evaluated_scripts());
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kSenders / 2 * kCallsPerSender));
  for (const auto& [callback, values] : answered) {
    ASSERT_EQ(values.size(), 1u) << "callback " << callback << " answered " << values.size() << " times";
    EXPECT_EQ(values[0], std::to_string(callback / 2));
  }
}

TEST(Stress, ChannelsStreamedFromSeveralThreadsArriveWholeAndInOrder) {
  StressShell f;
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    const Json args{{"channel", std::string(kChannelPrefix) + std::to_string(1000 + c)}, {"count", kMessagesPerChannel}};
    f.page().post_message(f.record("plugin:stress|stream", 10 + 2 * c, args), f.local_page);
  }
  f.settle();

  const auto received = callbacks(f.page().evaluated_scripts());
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    ASSERT_TRUE(received.contains(1000 + c)) << "channel " << c;
    const auto& messages = received.at(1000 + c);
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kMessagesPerChannel + 1)) << "channel " << c;
    for (int i = 0; i < kMessagesPerChannel; ++i) {
      ASSERT_EQ(messages[i], "{ message: " + std::to_string(i) + ", index: " + std::to_string(i) + " }");
    }
    EXPECT_EQ(messages.back(), "{ end: true, index: " + std::to_string(kMessagesPerChannel) + " }");
  }
}

TEST(Stress, EmissionsFromManyThreadsReachEveryListenerInOneOrder) {
  StressShell f;
  const std::vector<std::string> labels = {"main", "second", "third"};
  for (std::size_t w = 1; w < labels.size(); ++w) {
    auto entry = f.context.configuration.windows.at(0);
    entry.label = labels[w];
    ASSERT_TRUE(create_window(f.shell, entry));
  }
  f.platform->run_until_idle();
  constexpr int kListenersPerPage = 8;
  for (const auto& label : labels) {
    for (int l = 0; l < kListenersPerPage; ++l) {
      auto answer = f.request("plugin:event|listen",
                              Json{{"event", "tick"}, {"target", {{"kind", "Any"}}}, {"handler", l}}.dump(),
                              std::nullopt, label);
      ASSERT_TRUE(answer && answer->status == 200);
    }
    f.page(label).clear_evaluated_scripts();
  }

  constexpr int kEmitters = 4, kEmissions = 500;
  std::vector<std::thread> emitters;
  for (int t = 0; t < kEmitters; ++t) {
    emitters.emplace_back([&f, t] {
      for (int i = 0; i < kEmissions; ++i) EXPECT_TRUE(f.shell.events().emit("tick", Json{{"t", t}, {"i", i}}));
    });
  }
  // The main thread emits too, meanwhile, and so pumps what the others posted.
  for (int i = 0; i < kEmissions; ++i) {
    EXPECT_TRUE(f.shell.events().emit("tick", Json{{"t", kEmitters}, {"i", i}}));
    f.platform->run_until_idle();
  }
  for (auto& emitter : emitters) emitter.join();
  f.platform->run_until_idle();

  static const std::regex delivery(R"(payload: (\{[^}]*\})\}, \[([0-9,]*)\]\))");
  std::vector<std::string> first_order;
  for (const auto& label : labels) {
    std::vector<std::string> order;
    std::map<int, int> next_of_emitter;
    for (const auto& script : f.page(label).evaluated_scripts()) {
      std::smatch match;
      ASSERT_TRUE(std::regex_search(script, match, delivery)) << script;
      EXPECT_EQ(std::count(match[2].first, match[2].second, ',') + 1, kListenersPerPage);
      const Json payload = Json::parse(match[1].str());
      // One emitter's emissions arrive in the order it made them.
      EXPECT_EQ(payload["i"].get<int>(), next_of_emitter[payload["t"].get<int>()]++) << label;
      order.push_back(match[1]);
    }
    EXPECT_EQ(order.size(), static_cast<std::size_t>((kEmitters + 1) * kEmissions)) << label;
    if (first_order.empty()) first_order = order;
    else EXPECT_EQ(order, first_order) << "page " << label << " saw another order";
  }
}

TEST(Stress, WebViewClosedWhileAnswersAndMessagesAreInFlight) {
  StressShell f;
  std::atomic<int> http_answers{0};
  for (int n = 0; n < 2000; ++n) {
    f.page().send_scheme_request(f.make_request("plugin:stress|later", Json{{"n", n}}.dump()),
                                 [&](platform::SchemeResponse) { ++http_answers; });
    f.page().post_message(f.record("plugin:stress|later", static_cast<std::uint32_t>(10 + 2 * n), Json{{"n", n}}),
                          f.local_page);
  }
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    const Json args{{"channel", std::string(kChannelPrefix) + std::to_string(90000 + c)}, {"count", kMessagesPerChannel}};
    f.page().post_message(f.record("plugin:stress|stream", 80000 + 2 * c, args), f.local_page);
  }
  // Some answers arrive, then the page closes itself with the rest still on their way.
  f.platform->run_until_idle();
  f.page().page_close();
  f.settle();

  ASSERT_NE(f.shell.webview("main"), nullptr);
  EXPECT_EQ(f.shell.webview("main")->native, nullptr);
  EXPECT_LE(http_answers.load(), 2000);
  // The shell keeps working for a new page.
  auto entry = f.context.configuration.windows.at(0);
  entry.label = "again";
  ASSERT_TRUE(create_window(f.shell, entry));
  f.platform->run_until_idle();
  auto answer = f.request("plugin:stress|later", Json{{"n", 7}}.dump(), std::nullopt, "again");
  ASSERT_TRUE(answer);
  EXPECT_EQ(ShellFixture::body_text(*answer), "7");
}

}  // namespace
}  // namespace pellanova
