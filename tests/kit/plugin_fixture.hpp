#pragma once
// A shell on the headless platform with no plugin registered, windows added by the test (each through
// the program's window creation, with its web view of the same label), and a way to call one command of
// a plugin as the page would (the access check is not part of this).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/window_entry_json.hpp"
#include "context/application_context.hpp"
#include "platform/headless/headless.hpp"
#include "plugins/menu_plugin.hpp"
#include "bridge/attach.hpp"
#include "runtime/shell.hpp"
#include "support/json_text.hpp"
#include "window/window.hpp"

namespace pellanova::testing {

// A command's answer: ok with a JSON value (bytes as an array of numbers), or the failure value.
struct Answer {
  bool ok = false;
  Json value;
  std::string text;  // the JSON text as the transport would send it
};

inline std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << (answer.ok ? "ok " : "error ") << answer.value.dump();
}

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() {
    shell = std::make_unique<Shell>(context, platform, "invoke-key", "");
    attach_bridge(*shell);
  }

  // Adds a window with one web view of the same label, made as `window|create` makes it from its
  // options (the window entry's JSON form; the title is "Pellanova" unless given).
  std::shared_ptr<WindowRecord> add_window(const std::string& label, Json options = Json::object()) {
    options["label"] = label;
    if (!options.contains("title")) options["title"] = "Pellanova";
    auto entry = window_entry_from_json(options);
    EXPECT_TRUE(entry) << (entry ? "" : entry.error());
    if (!entry) return nullptr;
    auto created = open_window(*shell, *entry);
    EXPECT_TRUE(created) << (created ? "" : created.error());
    platform.run_until_idle();
    return created ? *created : nullptr;
  }

  Answer call(const Plugin& plugin, const std::string& command, Json args = Json::object(),
              const std::string& webview = "main") {
    auto it = plugin.commands.find(command);
    if (it == plugin.commands.end()) return {false, "Command " + command + " not found", {}};
    std::optional<InvokeResponse> response;
    Invocation inv{*shell, shell->webview(webview), command, InvokeBody(std::move(args)), {},
                   [&response](InvokeResponse r) { response = std::move(r); },
                   shell->webview(webview) ? shell->webview(webview)->documents.top_level() : 0};
    it->second.run(inv);
    EXPECT_TRUE(response.has_value()) << command << " did not answer";
    if (!response) return {};
    if (auto* text = std::get_if<InvokeResponse::JsonText>(&response->outcome)) {
      return {true, Json::parse(text->text), text->text};
    }
    if (auto* bytes = std::get_if<Bytes>(&response->outcome)) return {true, Json(*bytes), {}};
    if (auto* array = std::get_if<ByteArray>(&response->outcome)) {
      return {true, Json(array->bytes), support::byte_array_json(array->bytes)};  // its text where no bytes go
    }
    return {false, std::get<InvokeResponse::Failure>(response->outcome).value, {}};
  }

  static Answer ok(Json value) { return {true, std::move(value), {}}; }
  static Answer error(std::string text) { return {false, Json(std::move(text)), {}}; }

  ApplicationContext context = make_application_context();
  platform::headless::HeadlessPlatform platform;
  std::unique_ptr<Shell> shell;
};

inline bool operator==(const Answer& a, const Answer& b) { return a.ok == b.ok && a.value == b.value; }

}  // namespace pellanova::testing
