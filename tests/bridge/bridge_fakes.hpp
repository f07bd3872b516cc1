#pragma once
// Small stand-ins for the bridge's own tests: a web view that records evaluated scripts, an event loop that
// queues posted tasks, and a call sink that keeps the calls it receives.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/transport.hpp"
#include "runtime/shell.hpp"

namespace pellanova::testing {

class RecordingWebView : public platform::WebView {
 public:
  std::vector<std::string> scripts;
  Result<void> evaluate_script(platform::DocumentId, const std::string& script) override {
    scripts.push_back(script);
    return {};
  }
  Result<void> navigate(const std::string&) override { return {}; }
  void set_theme(platform::Theme) override {}
  platform::PhysicalPosition position() const override { return {}; }
  platform::PhysicalSize size() const override { return {}; }
  std::string url() const override { return "https://app.example/"; }
};

// Posts may come from any thread, as on a real loop; drain() runs them on the test's thread.
class QueueLoop : public platform::EventLoop {
 public:
  int run() override { return 0; }
  void exit(int) override {}
  void post(std::move_only_function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void post_delayed(std::chrono::milliseconds, std::move_only_function<void()> task) override { post(std::move(task)); }
  void drain() {
    for (;;) {
      std::move_only_function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::move_only_function<void()>> tasks_;
};

// A web view record "main" with one document, a recording web view, a channel store, and a sink keeping
// the calls.
struct BridgeBench {
  static constexpr platform::DocumentId kPage = 1;
  PageAddress page_address() const { return {webview, kPage}; }
  QueueLoop loop;
  ChannelStore channels{loop};
  std::shared_ptr<WebViewRecord> webview = make_webview();
  RecordingWebView* page = static_cast<RecordingWebView*>(webview->native.get());
  struct Call {
    InvokeRequest request;
    Responder respond;
  };
  std::vector<Call> calls;
  CallSink sink = [this](InvokeRequest request, Responder respond) {
    calls.push_back({std::move(request), std::move(respond)});
  };

  // The page's document as the engine reports a message's source.
  platform::DocumentInfo source(std::string url = "https://app.example/p") const {
    return {kPage, true, "https://app.example", std::move(url)};
  }
  // The data id a fetch script names (parked ids are random).
  static std::uint32_t parked_id(const std::string& script) {
    const std::string marker = "'Shell-Channel-Id': '";
    const auto at = script.find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint32_t>(std::stoul(script.substr(at + marker.size())));
  }

  static std::shared_ptr<WebViewRecord> make_webview() {
    auto record = std::make_shared<WebViewRecord>();
    record->label = "main";
    record->window_label = "main";
    record->native = std::make_unique<RecordingWebView>();
    record->documents.started({kPage, true, "https://app.example", "https://app.example/"});
    return record;
  }
};

}  // namespace pellanova::testing
