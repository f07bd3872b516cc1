// Page input is outside input: whatever argument body a page sends, every command of every registered
// plugin answers it exactly once (a value or a rejection text), without throwing, asserting or hanging.
// The commands are called at the plugin layer, under the access check, so the commands the permission
// set refuses are driven too. Run under the sanitizers, this also finds undefined casts and overflows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/transport.hpp"
#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using testing::ShellFixture;
using namespace std::literals;

// Every member name some command reads, at the top level or inside an option object.
const char* const kKeys[] = {
    "value", "rid", "options", "window", "position", "path", "label", "kind", "x", "y", "width", "height", "text",
    "target", "rgba", "payload", "items", "item", "id", "icon", "ext", "event", "eventId", "handler", "enabled",
    "directory", "checked", "at", "accelerator", "status", "progress", "color", "effects", "authors", "Logical",
    "Physical", "minWidth", "maxHeight",
};

Json deep_array(int depth) {
  Json value = Json::array();
  for (int i = 0; i < depth; ++i) value = Json::array({std::move(value)});
  return value;
}

Json all_keys(const Json& value) {
  Json object = Json::object();
  for (const char* key : kKeys) object[key] = value;
  return object;
}

// Scalars of every JSON type, at and past the edges of the integer types commands read.
std::vector<Json> hostile_scalars() {
  return {
      nullptr,
      true,
      0,
      -1,
      1.5,
      -0.5,
      std::numeric_limits<std::int32_t>::min(),
      std::uint64_t{4294967296},                  // 2^32
      std::uint64_t{9007199254740993},            // 2^53 + 1
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      1e300,
      -1e300,
      "",
      "NaN",
      "-1",
      "Infinity",
      std::string("main\0hidden"sv),
      std::string(1 << 14, 'x'),
  };
}

// Values for one member: the scalars, and shapes that reach the readers of nested members.
std::vector<Json> hostile_values() {
  auto values = hostile_scalars();
  for (const Json& inner : {Json(nullptr), Json(-1), Json(1e300), Json("x"), Json(Json::array())}) {
    values.push_back(all_keys(inner));
    values.push_back(Json::array({all_keys(inner)}));
    values.push_back(Json::array({inner}));
  }
  values.push_back(Json::array());
  values.push_back(Json::object());
  values.push_back(Json::array({Json::array()}));
  values.push_back(Json::array({Json::array({std::uint64_t{4294967296}, "MenuItem"})}));
  values.push_back(Json::array({Json::array({1})}));
  values.push_back(Json::array({Json::array({-1, 5, 7})}));
  values.push_back(Json{{"Physical", Json::object()}});
  values.push_back(Json{{"Logical", Json{{"x", 1e300}, {"y", -1e300}, {"width", 1e300}, {"height", -1}}}});
  values.push_back(Json{{"Physical", Json{{"x", 1e300}, {"y", "1"}, {"width", -1}, {"height", 1e300}}}});
  values.push_back(Json{{"kind", "WebviewWindow"}, {"label", std::string(300, 'a')}});
  values.push_back(Json{{"kind", 5}, {"label", nullptr}});
  values.push_back(deep_array(100));
  return values;
}

// A body that gets past the first readers of most commands, so that the later members are reached.
Json plausible_body(std::uint32_t menu_rid) {
  return Json{
      {"label", "main"}, {"window", "main"}, {"webview", "main"}, {"kind", "Submenu"},
      {"rid", menu_rid}, {"event", "hostile"}, {"target", Json{{"kind", "Any"}}}, {"options", Json::object()},
      {"items", Json::array()}, {"item", Json::array({menu_rid, "Submenu"})}, {"text", "t"}, {"id", "i"},
      {"path", "/tmp/a.txt"}, {"paths", Json::array({"/tmp", "a"})}, {"ext", "txt"}, {"directory", 1},
      {"enabled", true}, {"checked", true}, {"position", 0}, {"x", 1}, {"y", 1}, {"width", 2}, {"height", 2},
      {"value", Json{{"Physical", Json{{"x", 1}, {"y", 1}, {"width", 2}, {"height", 2}}}}},
      {"rgba", Json::array({0, 0, 0, 0, 1, 1, 1, 1})}, {"eventId", 1}, {"handler", "__CHANNEL__:1"},
  };
}

std::string shorten(const InvokeBody& body) {
  if (std::holds_alternative<Bytes>(body)) return "<bytes>";
  auto text = std::get<Json>(body).dump(-1, ' ', false, Json::error_handler_t::replace);
  return text.size() > 160 ? text.substr(0, 160) + "..." : text;
}

class HostileInput : public ::testing::Test {
 protected:
  // A fresh shell for every command, so a command that closes the window or changes state spoils no other.
  void fresh_shell() {
    fixture.reset();
    fixture = std::make_unique<ShellFixture>();
    menu_rid = 0;
    auto made = call_once("menu", "new", Json{{"kind", "Submenu"}, {"options", Json{{"text", "m"}}}});
    if (made && made->is_array() && !made->empty() && (*made)[0].is_number_unsigned()) {
      menu_rid = (*made)[0].get<std::uint32_t>();
    }
  }

  // Calls one command and returns its value (null when it failed or did not answer once).
  std::optional<Json> call_once(const std::string& plugin_name, const std::string& command, const InvokeBody& body) {
    const Plugin* plugin = fixture->shell.plugin(plugin_name);
    if (plugin == nullptr) return std::nullopt;
    auto entry = plugin->commands.find(command);
    if (entry == plugin->commands.end()) return std::nullopt;
    auto webview = fixture->shell.webview("main");
    if (!webview) return std::nullopt;

    const std::string name = plugin_name + "|" + command;
    last_answer = "none";
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto value = std::make_shared<std::optional<Json>>();
    auto failure = std::make_shared<std::string>();
    auto summary = std::make_shared<std::string>();
    Invocation invocation{fixture->shell, webview, command, body, {},
                          [answers, value, failure, summary](InvokeResponse response) {
                            if (auto* text = std::get_if<InvokeResponse::JsonText>(&response.outcome)) {
                              *summary = "ok";  // values such as new resource ids differ from call to call
                              *value = Json::parse(text->text, nullptr, false);
                              if (value->value().is_discarded()) *failure = "answered text that is not JSON";
                            } else if (auto* failed = std::get_if<InvokeResponse::Failure>(&response.outcome)) {
                              *summary = "error " + failed->value.dump();
                              if (!failed->value.is_string() || failed->value.get<std::string>().empty()) {
                                *failure = "rejected without a text: " + failed->value.dump();
                              }
                            }
                            answers->fetch_add(1);
                          },
                          webview->documents.top_level()};
    try {
      entry->second.run(invocation);
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << " threw " << e.what() << " for " << shorten(body);
      return std::nullopt;
    }
    // A command may answer later from another thread or a task posted to the loop.
    fixture->platform->run_until_idle();
    for (int i = 0; i < 200 && answers->load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fixture->platform->run_until_idle();
    }
    EXPECT_EQ(answers->load(), 1) << name << " answered " << answers->load() << " times for " << shorten(body);
    EXPECT_EQ(*failure, "") << name << " for " << shorten(body);
    last_answer = *summary;
    return *value;
  }

  // Calls and returns a summary of the answer, to tell whether a member changed it.
  std::string drive(const std::string& plugin, const std::string& command, InvokeBody body) {
    if (!fixture->shell.webview("main")) fresh_shell();  // an earlier body closed the window
    call_once(plugin, command, body);
    return last_answer;
  }

  std::unique_ptr<ShellFixture> fixture;
  std::uint32_t menu_rid = 0;
  std::string last_answer;
};

TEST_F(HostileInput, EveryCommandAnswersEveryBodyExactlyOnce) {
  const auto scalars = hostile_scalars();
  const auto values = hostile_values();

  fresh_shell();
  std::vector<std::pair<std::string, std::vector<std::string>>> table;
  for (const Plugin& plugin : fixture->shell.plugins()) {
    auto& names = table.emplace_back(plugin.name, std::vector<std::string>{}).second;
    for (const auto& [name, command] : plugin.commands) names.push_back(name);
  }
  std::vector<std::string> plugins;
  for (const auto& [plugin, names] : table) plugins.push_back(plugin);
  EXPECT_EQ(plugins, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                               "__SHELL_CHANNEL__"}));

  for (const auto& [plugin, names] : table) {
    for (const auto& command : names) {
      SCOPED_TRACE(plugin + "|" + command);
      fresh_shell();
      // Whole bodies of every type, and bytes.
      for (const Json& whole : {Json(nullptr), Json::array(), Json("text"), Json(7), Json::object(), deep_array(127)}) {
        drive(plugin, command, whole);
      }
      drive(plugin, command, Bytes{1, 2, 3});
      drive(plugin, command, Bytes{});
      // Every member the same hostile value (scalars: the nested shapes follow member by member below).
      for (const Json& value : scalars) drive(plugin, command, all_keys(value));
      // A body that passes the first checks, with one member at a time made hostile: the members whose
      // change alters the answer are the ones the command reads (all of them when the answer varies anyway).
      const Json base = plausible_body(menu_rid);
      const bool steady = drive(plugin, command, base) == drive(plugin, command, base);
      const std::string expected = drive(plugin, command, base);
      std::vector<const char*> read;
      for (const char* key : kKeys) {
        Json probe = base;
        probe[key] = Json::array({Json::object()});
        if (!steady || drive(plugin, command, std::move(probe)) != expected) read.push_back(key);
      }
      for (const char* key : read) {
        for (const Json& value : values) {
          Json body = base;
          body[key] = value;
          drive(plugin, command, std::move(body));
        }
      }
      if (::testing::Test::HasFailure()) return;  // one command's faults are enough to read at a time
    }
  }
}

std::string deep_text(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Malformed bodies and odd headers on the HTTP route: every request gets exactly one response.
TEST(HostileTransport, EveryHttpRequestIsAnswered) {
  ShellFixture f;
  const std::string long_name(1 << 16, 'a');
  const std::vector<std::string> commands = {
      "plugin:window|title", "plugin:event|emit", "plugin:menu|new", "plugin:window|set_title", "plugin:nope|x",
      "", "plugin:", "plugin:|", "|", "plugin:window|", "plugin:event|emit_to", "%ZZ%", "plugin:" + long_name,
      "plugin:image|new",
  };
  const std::vector<std::string> bodies = {
      "", "{", "[1,", "\xff\xfe", "{\"a\":1}garbage", "null", "\"text\"", "1e400", "-1e400", "[]",
      "{\"event\":\"e\",\"payload\":" + deep_text(100000) + "}", deep_text(100000), "{\"value\":" + deep_text(50000) + "}",
      "{\"event\":\"e\",\"target\":{\"kind\":\"Any\"},\"payload\":\"\\ud800\"}", "{\"value\":\"\\u0000\"}",
      "{\"event\":\"" + long_name + "\",\"payload\":1}",
      // Bodies of byte members: JSON text, a NUL, then the bytes the members count.
      std::string("{\"rgba\":4,\"width\":1,\"height\":1}\0abcd"sv), std::string("{\"rgba\":5}\0abcd"sv),
      std::string("{\"rgba\":1e300}\0"sv), std::string("{\"rgba\":18446744073709551615}\0ab"sv),
      std::string("[1]\0"sv), std::string("\0\0"sv),
  };
  const std::string key = f.shell.invoke_key();
  const std::string origin = f.local_origin();
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const auto headers = [&](std::string content_type, std::string callback, std::string error) {
    return Headers{{"Content-Type", std::move(content_type)}, {"Origin", origin}, {"Shell-Callback", std::move(callback)},
                   {"Shell-Error", std::move(error)}, {"Shell-Invoke-Key", key}};
  };
  const std::vector<Headers> header_sets = {
      headers("application/json", "1", "2"),
      headers("application/json", "4294967295", "4294967295"),
      headers("application/json", "99999999999999999999999", "2"),
      headers("application/json", "-1", "1e3"),
      headers("application/octet-stream", "1", "2"),
      headers("application/x-shell-json-bytes", "1", "2"),
      headers("application/json; q=\"\\", "1", "2"),
      headers("application/json;", "1", "2"),
      headers("/", "1", "2"),
      headers("text/plain\r\nX: y", "1", "2"),
      Headers{{"Content-Type", "application/json"}, {"Origin", "\x80"}, {"Shell-Invoke-Key", key}},
      Headers{{"Content-Type", "application/json"}, {"Origin", std::string(1 << 16, 'h')}, {"Shell-Callback", "1"},
              {"Shell-Error", "2"}, {"Shell-Invoke-Key", key}},
      Headers{},
  };
  for (const auto& command : commands) {
    for (const auto& body : bodies) {
      for (const auto& set : header_sets) {
        auto response = f.request(command, body, set);
        f.platform->run_until_idle();
        ASSERT_TRUE(response.has_value()) << command.substr(0, 40) << " " << body.substr(0, 40);
      }
    }
  }
}

// Malformed call records, as the message route and the reply route carry them.
std::vector<std::string> hostile_records(const ShellFixture& f) {
  const std::string key = Json(f.shell.invoke_key()).dump();
  const auto record = [&](const std::string& cmd, const std::string& callback, const std::string& payload,
                          const std::string& options = "null") {
    return "{\"cmd\":" + cmd + ",\"callback\":" + callback + ",\"error\":2,\"payload\":" + payload +
           ",\"options\":" + options + ",\"__SHELL_INVOKE_KEY__\":" + key + "}";
  };
  const std::vector<std::string> texts = {
      "", "{", "null", "[]", "[1,2,3,4,5,6]", "\"x\"", deep_text(100000), "{\"cmd\":1}",
      record("\"plugin:window|title\"", "4294967296", "{}"),
      record("\"plugin:window|title\"", "-1", "{}"),
      record("\"plugin:window|title\"", "1e300", "{}"),
      record("\"plugin:window|title\"", "\"1\"", "{}"),
      record("\"plugin:window|title\"", "1", "{}", "[]"),
      record("\"plugin:window|title\"", "1", "{}", "{\"headers\":{\"a b\":\"c\"}}"),
      record("\"plugin:window|title\"", "1", "{}", "{\"headers\":{\"a\":[1]}}"),
      record("\"plugin:window|title\"", "1", "{}", "{\"customProtocolIpcBlocked\":\"yes\"}"),
      record("\"plugin:event|emit\"", "1", "{\"event\":\"e\",\"payload\":" + deep_text(100000) + "}"),
      record("\"plugin:menu|new\"", "1", "{\"kind\":\"Menu\",\"options\":{\"items\":[[4294967296,\"MenuItem\"],[1]]}}"),
      record("\"plugin:menu|popup\"", "1", "{\"rid\":1e300,\"kind\":\"Menu\",\"at\":{\"Physical\":{\"x\":1e300,\"y\":-1e300}}}"),
      record("null", "1", "null"),
      record("\"plugin:window|title\"", "1", "{}", "{\"customProtocolIpcBlocked\":true}"),
      record("\"plugin:image|new\"", "1", "{\"rgba\":[1,2,3,4],\"width\":1,\"height\":1}"),
  };
  return texts;
}

// Malformed records on the message route: each is answered once by an evaluated script (the call's
// callback, or the page's console for a record that cannot be read).
TEST(HostileTransport, EveryPostedMessageIsAnsweredOnce) {
  ShellFixture f;
  for (const auto& text : hostile_records(f)) {
    f.page().clear_evaluated_scripts();
    f.page().post_message(text, f.local_origin() + "/");
    f.platform->run_until_idle();
    EXPECT_EQ(f.page().evaluated_scripts().size(), 1u) << text.substr(0, 80);
  }
}

// The same records on the reply route: each gets exactly one reply, an answer ("o"), an error ("e") or
// word that the answer went as a channel message ("d"), and nothing is evaluated in the page beside it
// except such a channel message.
TEST(HostileTransport, EveryReplyRouteCallIsRepliedOnce) {
  ShellFixture f;
  const platform::DocumentInfo source{f.page().top_document(), true, f.local_origin(), f.local_origin() + "/"};
  for (const auto& text : hostile_records(f)) {
    auto replies = std::make_shared<std::vector<std::string>>();
    handle_posted_call(f.shell, "main", text, source, [replies](std::string reply) { replies->push_back(std::move(reply)); });
    f.platform->run_until_idle();
    ASSERT_EQ(replies->size(), 1u) << text.substr(0, 80);
    EXPECT_NE(std::string("oed").find(replies->front().substr(0, 1)), std::string::npos) << replies->front().substr(0, 80);
  }
}

}  // namespace
}  // namespace pellanova
