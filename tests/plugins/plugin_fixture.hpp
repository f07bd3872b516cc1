#pragma once
// A shell on the headless platform with a window "main" holding a web view "main", and a way to call
// one command of a plugin as the page would (the access check is not part of this).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/application_context.hpp"
#include "platform/headless/headless.hpp"
#include "runtime/shell.hpp"

namespace pellanova::testing_plugins {

// Counts the closes of its window: the close rule (window/) destroys a window no page keeps open, so each
// granted close request ends here. The record stays in the shell, so a test can still look at it.
struct RecordingWindowSink : platform::WindowEvents {
  int close_requests = 0;
  void resized(platform::PhysicalSize) override {}
  void moved(platform::PhysicalPosition) override {}
  void close_requested() override {}
  void destroyed() override { ++close_requests; }
  void focus_changed(bool) override {}
  void scale_changed(double, platform::PhysicalSize) override {}
  void theme_changed(platform::Theme) override {}
  void drag_drop(const platform::DragDrop&) override {}
};

struct QuietWebViewSink : platform::WebViewEvents {
  void scheme_request(platform::SchemeRequest, platform::SchemeResponder) override {}
  Documents* documents = nullptr;  // the record's table, kept as the shell's own sink keeps it
  void document_started(const platform::DocumentInfo& document) override {
    if (documents != nullptr) documents->started(document);
  }
  void document_gone(platform::DocumentId document) override {
    if (documents != nullptr) documents->gone(document);
  }
  void message(std::string, const platform::DocumentInfo&) override {}
  void page_load_started(const std::string&) override {}
  void page_load_finished(const std::string&) override {}
  void close_requested_by_page() override {}
};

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
  PluginTest() { shell = std::make_unique<Shell>(context, platform, "invoke-key", ""); }

  // Adds a window with one web view of the same label.
  std::shared_ptr<WindowRecord> add_window(const std::string& label, platform::WindowAttributes attributes = {}) {
    if (attributes.title.empty()) attributes.title = "Pellanova";
    auto record = std::make_shared<WindowRecord>();
    record->label = label;
    auto sink = std::make_unique<RecordingWindowSink>();
    auto window = platform.create_window(attributes, *sink);
    EXPECT_TRUE(window.has_value());
    record->sink = std::move(sink);
    record->native = std::move(*window);
    auto view = std::make_shared<WebViewRecord>();
    view->label = label;
    view->window_label = label;
    auto quiet = std::make_unique<QuietWebViewSink>();
    quiet->documents = &view->documents;
    view->sink = std::move(quiet);
    platform::WebViewOptions options;
    options.label = label;
    auto native = platform.create_webview(*record->native, options, *view->sink);
    EXPECT_TRUE(native.has_value());
    view->native = std::move(*native);
    record->webviews.push_back(view);
    shell->add_window(record);
    return record;
  }

  RecordingWindowSink& sink_of(const std::string& label) {
    return static_cast<RecordingWindowSink&>(*shell->window(label)->sink);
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
    return {false, std::get<InvokeResponse::Failure>(response->outcome).value, {}};
  }

  static Answer ok(Json value) { return {true, std::move(value), {}}; }
  static Answer error(std::string text) { return {false, Json(std::move(text)), {}}; }

  ApplicationContext context = make_application_context();
  platform::headless::HeadlessPlatform platform;
  std::unique_ptr<Shell> shell;
};

inline bool operator==(const Answer& a, const Answer& b) { return a.ok == b.ok && a.value == b.value; }

}  // namespace pellanova::testing_plugins
