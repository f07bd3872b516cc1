// The shell as end-to-end tests run it: the real start-up and run on the Linux platform, with the
// application URL of the test build (PELLANOVA_E2E_FRONTEND_URL, a loopback fixture site) in place of
// the production one, and a test-only plugin `bench` for the real-engine measurements and the load and
// soak case. Test-only: the product's entry is app/main.cpp, and its permission set has none of these.
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "app/app.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "config/configuration.hpp"
#include "context/application_context.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "runtime/shell.hpp"
#include "support/task_pool.hpp"
#include "support/thread.hpp"

namespace {

using namespace pellanova;

// Large answers for benchmarks/bridge_engine: `bytes` answers `size` zero bytes; `channel` sends `size`
// zero bytes as one message on the channel `channel` and answers null.
Plugin make_bench_plugin() {
  Plugin plugin{"bench", {}};
  plugin.add({"bytes", [](Invocation& call) -> Result<Reply> {
    auto size = call.args().required<std::uint32_t>("size");
    if (!size) return std::unexpected(std::move(size.error()));
    return Reply::bytes(Bytes(*size));
  }});
  plugin.add({"channel", [](Invocation& call) -> Result<Reply> {
    auto size = call.args().required<std::uint32_t>("size");
    if (!size) return std::unexpected(std::move(size.error()));
    auto channel = channel_argument(call, "channel");
    if (!channel) return std::unexpected(std::move(channel.error()));
    auto sent = (*channel)->send(Bytes(*size));
    if (!sent) return std::unexpected(std::move(sent.error()));
    return Json(nullptr);
  }});
  // `echo` answers its `value`. `stream` sends the numbers 0 to `count` - 1 as messages on the channel
  // `channel` from the task pool and answers at once.
  plugin.add({"echo", [](Invocation& call) -> Result<Reply> {
    auto value = call.args().required_value("value");
    if (!value) return std::unexpected(std::move(value.error()));
    return Json(**value);
  }});
  plugin.add({"stream", [](Invocation& call) -> Result<Reply> {
    auto count = call.args().required<std::uint32_t>("count");
    if (!count) return std::unexpected(std::move(count.error()));
    auto channel = channel_argument(call, "channel");
    if (!channel) return std::unexpected(std::move(channel.error()));
    support::spawn([channel = std::move(*channel), count = *count] {
      for (std::uint32_t i = 0; i < count; ++i) (void)channel->send_json(i);
    });
    return Json(nullptr);
  }});
  // `flaky` leaves the first `drops` calls with its `key` unanswered (their responder released, which fails
  // the route that carried them) and answers the next one with the number of calls dropped before it.
  plugin.add({"flaky", [](Invocation& call) -> Result<Reply> {
    static std::mutex mutex;
    static std::map<std::string, std::uint32_t> dropped;
    auto key = call.args().required<std::string>("key");
    if (!key) return std::unexpected(std::move(key.error()));
    auto drops = call.args().required<std::uint32_t>("drops");
    if (!drops) return std::unexpected(std::move(drops.error()));
    std::lock_guard lock(mutex);
    std::uint32_t& count = dropped[*key];
    if (count == *drops) return Json(count);
    ++count;
    Responder released = std::move(call.respond);
    return Reply::later();
  }});
  // `tables` answers the sizes of the shell's page-related tables: those of the calling web view
  // (documents, held wrong-key calls, resources with its window's) and the run-wide ones (event
  // listeners, parked channel data, scheme requests not finished yet, this call's own among them when
  // it came over the HTTP route).
  plugin.add({"tables", [](Invocation& call) -> Result<Reply> {
    Shell& shell = call.shell;
    const auto window = shell.window(call.webview->window_label);
    return Json{{"documents", call.webview->documents.size()},
                {"resources", call.webview->resources.size() + (window ? window->resources.size() : 0)},
                {"held", call.webview->documents.held()},
                {"listeners", shell.events().listener_count()},
                {"parked", shell.channels().parked_count()},
                {"openRequests", platform::gtk::open_scheme_requests()}};
  }});
  return plugin;
}

// The program's context, with the bench commands allowed where `plugin:app|version` is.
ApplicationContext make_context() {
  ApplicationContext context =
      make_application_context(PELLANOVA_E2E_FRONTEND_URL, development_url_text());
  auto& allowed = context.permissions.access.allowed;
  const auto rules = allowed.at("plugin:app|version");
  for (const char* command : {"plugin:bench|bytes", "plugin:bench|channel", "plugin:bench|echo", "plugin:bench|flaky",
                              "plugin:bench|stream", "plugin:bench|tables"}) {
    allowed[command] = rules;
  }
  return context;
}

}  // namespace

int main() {
  support::set_current_thread_name("main");
  auto platform = platform::gtk::create_platform();
  if (!platform) {
    std::fputs("cannot open the display\n", stderr);
    return app::kExitFailure;
  }
  return app::run_with(*platform, make_context, [](Shell& shell) { return shell.register_plugin(make_bench_plugin()); });
}
