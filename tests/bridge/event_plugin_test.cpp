// The `event` plugin's commands and the close rule, on the headless shell as start-up leaves it.
#include <gtest/gtest.h>

#include <string>

#include "bridge/events.hpp"
#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using testing::ShellFixture;

// Runs the `event` plugin's commands as the main page's top-level document would, and checks the
// answers and the scripts that reach the page. A call goes through the plugin's own command table,
// its answer is caught by a callback, and the loop runs until idle before the answer is read. On
// top of that, listen registers a listener and hands back its id, and delivered drains the page's
// scripts down to the deliveries. A test that compares deliveries drains once after listening,
// before it acts. Window actions enter through the headless native window and are seen in the same
// scripts.
class EventPluginTest : public ::testing::Test {
 protected:
  // Runs `command` of the `event` plugin from the main web view; the answer as JSON text or the error text.
  struct Answer {
    bool ok = false;
    Json value;
  };
  // The callback in the invocation fills response, either while the command runs or while the loop
  // drains. With no answer at all the expectation fails and an empty Answer comes back: ok false,
  // value null. A success is parsed back from its JSON text; a failure hands over its value as it
  // is.
  Answer call(const std::string& command, const Json& body) {
    const Plugin* plugin = f.shell.plugin("event");
    EXPECT_NE(plugin, nullptr);
    std::optional<InvokeResponse> response;
    Invocation invocation{f.shell, f.shell.webview("main"), command, body, {},
                          [&](InvokeResponse r) { response = std::move(r); },
                          f.shell.webview("main")->documents.top_level()};
    // at throws for a command the table does not have, so a misspelt name ends the test and does
    // not pass for a refused call.
    plugin->commands.at(command).run(invocation);
    // The callback writes to a local of this method, so the loop must be idle before the method
    // returns.
    f.platform->run_until_idle();
    EXPECT_TRUE(response) << command << " gave no answer";
    if (!response) return {};
    if (auto* text = std::get_if<InvokeResponse::JsonText>(&response->outcome)) return {true, Json::parse(text->text)};
    return {false, std::get<InvokeResponse::Failure>(response->outcome).value};
  }
  // All these listeners share handler 77; tests tell them apart by the id the command returns.
  std::uint32_t listen(const std::string& event, const Json& target) {
    auto answer = call("listen", {{"event", event}, {"target", target}, {"handler", 77}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value.get<std::uint32_t>();
  }
  // Delivery scripts the main page got since the last call.
  std::vector<std::string> delivered() {
    std::vector<std::string> found;
    for (const auto& script : f.page().evaluated_scripts()) {
      if (script.find(kListenersFunctionName) != std::string::npos) found.push_back(script);
    }
    // Clears everything, not just what was found, so a call with an unused result works as a
    // reset.
    f.page().clear_evaluated_scripts();
    return found;
  }

  ShellFixture f;
};

TEST_F(EventPluginTest, ArgumentsAndTheirErrors) {
  const Json any = {{"kind", "Any"}};
  const std::string name_error =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  struct Case {
    std::string command;
    Json body;
    std::string error;  // empty: succeeds
  };
  // The handler has to fit an unsigned 32-bit number: 4294967295 is taken, 4294967296 and -1 are
  // refused. Unlistening an id nobody holds succeeds, and so does an emission without a payload.
  // The rows share one shell, so listeners from earlier rows are still registered when the emit
  // rows run.
  const std::vector<Case> cases{
      {"listen", {{"event", "my-event/sub:x_1"}, {"target", any}, {"handler", 1}}, ""},
      {"listen", {{"event", ""}, {"target", any}, {"handler", 4294967295u}}, ""},
      {"listen", {{"event", "bad name"}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: " + name_error},
      {"listen", {{"event", "a.b"}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: " + name_error},
      {"listen", {{"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen", {{"event", "x"}, {"handler", 1}},
       "invalid args `target` for command `listen`: command listen missing required key target"},
      {"listen", {{"event", "x"}, {"target", any}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"listen", {{"event", "x"}, {"target", any}, {"handler", -1}}, "invalid args `handler` for command `listen`: "},
      {"listen", {{"event", "x"}, {"target", any}, {"handler", 4294967296u}},
       "invalid args `handler` for command `listen`: "},
      {"listen", {{"event", "x"}, {"target", "Any"}, {"handler", 1}}, "invalid args `target` for command `listen`: "},
      {"listen", {{"event", "x"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: "},
      {"unlisten", {{"event", "x"}, {"eventId", 12345}}, ""},
      {"unlisten", {{"event", "x"}},
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId"},
      {"unlisten", {{"event", "a b"}, {"eventId", 1}}, "invalid args `event` for command `unlisten`: " + name_error},
      {"emit", {{"event", "x"}}, ""},
      {"emit", {{"event", "x"}, {"payload", {{"a", 1}}}}, ""},
      {"emit", {{"payload", 1}}, "invalid args `event` for command `emit`: command emit missing required key event"},
      {"emit_to", {{"target", any}, {"event", "x"}}, ""},
      {"emit_to", {{"event", "x"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"emit_to", {{"target", {{"kind", "Nobody"}}}, {"event", "x"}},
       "invalid args `target` for command `emit_to`: "},
      {"emit_to", {{"target", any}, {"event", "x y"}}, "invalid args `event` for command `emit_to`: " + name_error},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.body);
    SCOPED_TRACE(c.command + " " + c.body.dump());
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.value;
    } else {
      ASSERT_FALSE(answer.ok);
      ASSERT_TRUE(answer.value.is_string());
      // rfind from position 0 is a prefix test. An expected error that ends in a space stops
      // before the detail text and leaves that open; the others must also match to the last
      // character.
      EXPECT_EQ(answer.value.get<std::string>().rfind(c.error, 0), 0u) << answer.value;
      if (c.error.back() != ' ') {
        EXPECT_EQ(answer.value, c.error);
      }
    }
  }
}

TEST_F(EventPluginTest, ListenRegistersInThePageAndEmitDelivers) {
  const auto first = listen("x", {{"kind", "Any"}});
  const auto second = listen("x", {{"kind", "WebviewWindow"}, {"label", "main"}});
  // Compared with the first id, so the test does not depend on where the counter starts.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(f.shell.events().listener_ids("main", "x"), (std::vector<std::uint32_t>{first, second}));
  delivered();

  EXPECT_TRUE(call("emit", {{"event", "x"}}).ok);
  // emit takes no notice of the listeners' targets, so both ids come in one script. The payload
  // left out of the call arrives as null.
  EXPECT_EQ(delivered(), std::vector<std::string>{EventHub::delivery_script(
                             "x", "null", {first, second})});
  EXPECT_TRUE(call("emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "x"}, {"payload", 3}}).ok);
  // A Window emission for main matches the Any listener but not the WebviewWindow one, although
  // the labels are equal, so second is missing.
  EXPECT_EQ(delivered(), std::vector<std::string>{EventHub::delivery_script("x", "3", {first})});

  EXPECT_TRUE(call("unlisten", {{"event", "x"}, {"eventId", first}}).ok);
  EXPECT_TRUE(call("emit", {{"event", "x"}, {"payload", "p"}}).ok);
  // The name still has a listener, so delivery goes on with the remaining id.
  EXPECT_EQ(delivered(), std::vector<std::string>{EventHub::delivery_script("x", "\"p\"", {second})});
}

TEST_F(EventPluginTest, CloseButtonFollowsTheCloseRequestedListeners) {
  const std::string close(builtin_event::kCloseRequested);
  const auto keeper = listen(close, {{"kind", "WebviewWindow"}, {"label", "main"}});
  delivered();

  // The WebviewWindow listener holds the window: the click becomes an event for it and nothing is
  // closed.
  f.native_window().click_close();
  f.platform->run_until_idle();
  EXPECT_FALSE(f.native_window().destroyed());
  EXPECT_EQ(delivered(), std::vector<std::string>{EventHub::delivery_script(close, "null", {keeper})});

  EXPECT_TRUE(call("unlisten", {{"event", close}, {"eventId", keeper}}).ok);
  const auto any = listen(close, {{"kind", "Any"}});
  delivered();
  // Both references are taken, and the scripts read, before the loop runs; once it is idle the
  // window list is empty.
  auto& window = f.native_window();
  auto& page = f.page();
  window.click_close();
  // The Any listener heard the request before the window went.
  std::vector<std::string> scripts = page.evaluated_scripts();
  EXPECT_EQ(scripts, std::vector<std::string>{EventHub::delivery_script(close, "null", {any})});
  f.platform->run_until_idle();
  EXPECT_TRUE(f.platform->windows().empty());
  // Closing the last window also ends the loop, with code 0.
  EXPECT_EQ(f.platform->headless_loop().exit_code(), 0);
}

TEST_F(EventPluginTest, AReplacedDocumentNoLongerKeepsTheWindowOpen) {
  listen(std::string(builtin_event::kCloseRequested), {{"kind", "Window"}, {"label", "main"}});
  listen("x", {{"kind", "Any"}});
  EXPECT_TRUE(f.shell.events().keeps_window_open("main"));

  // No unlisten is sent: replacing the document is enough to drop both listeners.
  f.page().load(f.local_origin() + "/elsewhere");
  f.platform->run_until_idle();
  EXPECT_FALSE(f.shell.events().keeps_window_open("main"));
  EXPECT_TRUE(f.shell.events().listener_ids("main", "x").empty());

  f.native_window().click_close();
  f.platform->run_until_idle();
  EXPECT_TRUE(f.platform->windows().empty());
}

TEST_F(EventPluginTest, WindowReportsBecomeBuiltInEvents) {
  for (const char* name : {"shell://resize", "shell://theme-changed", "shell://drag-drop"}) {
    listen(name, {{"kind", "Any"}});
  }
  delivered();
  // The three actions give one script each, in this order, which is why the scripts can be read by
  // index below.
  f.native_window().user_resize({1000, 750});
  f.platform->set_system_theme(Theme::Dark);
  f.native_window().drag_drop({platform::DragDrop::Kind::Drop, {"/tmp/a"}, 10, 20});
  f.platform->run_until_idle();
  auto scripts = delivered();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find("{event: 'shell://resize', payload: {\"width\":1000,\"height\":750}}"), std::string::npos);
  EXPECT_NE(scripts[1].find("{event: 'shell://theme-changed', payload: \"dark\"}"), std::string::npos);
  // The system theme also reaches the page itself, apart from the event.
  EXPECT_EQ(f.page().theme(), Theme::Dark);
  EXPECT_NE(scripts[2].find("shell://drag-drop"), std::string::npos);
}

}  // namespace
}  // namespace pellanova
