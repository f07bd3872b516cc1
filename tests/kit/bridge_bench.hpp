#pragma once
// The bridge's own tests without a shell: a web view record "main" with one document and a recording
// fake web view, the headless platform's loop (posts from any thread, run on the test's thread by
// run_until_idle), a channel store, and a call sink that keeps the calls it receives.
#include <memory>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/transport.hpp"
#include "platform/headless/headless.hpp"
#include "runtime/shell.hpp"
#include "tests/kit/fake_webview.hpp"

namespace pellanova::testing {

// A request read whole, as the call handling reads an admitted call: the route's reading, then its body.
inline Result<InvokeRequest> read_admitted_http(platform::SchemeRequest scheme) {
  auto request = read_http_request(std::move(scheme));
  if (request) {
    if (auto body = take_body(*request); !body) return std::unexpected(body.error());
  }
  return request;
}
inline Result<PostedMessage> read_admitted_message(std::string_view text) {
  auto message = read_posted_message(text);
  if (message) {
    if (auto body = take_body(message->request); !body) return std::unexpected(body.error());
  }
  return message;
}

struct BridgeBench {
  static constexpr platform::DocumentId kPage = 1;  // kAppDocument, the record's one document
  PageAddress page_address() const { return {webview, kPage}; }
  platform::headless::HeadlessLoop loop;
  ChannelStore channels{loop};
  std::shared_ptr<WebViewRecord> webview = fake_webview_record("main", {.url = "https://app.example/"});
  FakeWebView* page = &fake_webview(*webview);
  struct Call {
    InvokeRequest request;
    Responder respond;
  };
  std::vector<Call> calls;
  // The body is read at once, as the call handling reads an admitted call's (it may refer to the route's text).
  CallSink sink = [this](InvokeRequest request, Responder respond) {
    if (auto body = take_body(request); !body) return respond(InvokeResponse::unreadable_body(body.error()));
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
};

}  // namespace pellanova::testing
