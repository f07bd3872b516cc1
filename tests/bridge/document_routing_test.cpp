// Answers, event deliveries and channel data reach only the document that made the call or the
// registration (the top-level document or a frame), and everything a document registered goes with it.
// The headless web view models the documents as an engine reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/transport.hpp"
#include "tests/kit/shell_fixture.hpp"

namespace pellanova {
namespace {

using platform::DocumentId;
using testing::ShellFixture;

class DocumentRoutingTest : public ::testing::Test {
 protected:
  // A document's bridge announces its token before its first call.
  void announce(DocumentId document, const std::string& token) {
    f.page().post_message_from(document, std::string(kDocumentAnnouncement) + token);
  }
  // The headers of a call over the HTTP route: a document's token (if any) and the engine's Origin (if any).
  std::vector<std::pair<std::string, std::string>> call_headers(std::optional<std::string> token,
                                                                std::optional<std::string> origin) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"},
                                                                {"Shell-Callback", "1"},
                                                                {"Shell-Error", "2"},
                                                                {"Shell-Invoke-Key", f.shell.invoke_key()}};
    if (origin) headers.emplace_back("Origin", *origin);
    if (token) headers.emplace_back(std::string(kDocumentHeader), *token);
    return headers;
  }
  std::optional<platform::SchemeResponse> http_call(const std::string& command, const std::string& body,
                                                    const std::string& token, const std::string& origin) {
    return f.request(command, body, call_headers(token, origin));
  }
  // A call over the message route from a document.
  void message_call(DocumentId document, const std::string& command, Json payload = Json::object()) {
    Json message = {{"cmd", command},      {"callback", 11}, {"error", 22},
                    {"payload", payload},  {"options", {{"customProtocolIpcBlocked", true}}},
                    {"__SHELL_INVOKE_KEY__", f.shell.invoke_key()}};
    f.page().post_message_from(document, message.dump());
    f.platform->run_until_idle();
  }
  std::vector<std::string> scripts_in(DocumentId document) { return f.page().scripts_in(document); }
  static bool mentions(const std::vector<std::string>& scripts, const std::string& text) {
    for (const auto& script : scripts) {
      if (script.find(text) != std::string::npos) return true;
    }
    return false;
  }

  ShellFixture f;
  const std::string token_top = "top-0123456789abcdef";
  const std::string token_frame = "frame-0123456789abcdef";
};

TEST_F(DocumentRoutingTest, AFrameHearsItsOwnListenersAndItsOwnAnswersOnly) {
  const DocumentId top = f.page().top_document();
  const DocumentId frame = f.page().add_frame(f.local_origin() + "/frame");
  announce(top, token_top);
  announce(frame, token_frame);

  // A frame of the application's origin listens; the emission is evaluated in the frame alone.
  auto listened = http_call("plugin:event|listen", R"({"event":"e","target":{"kind":"Any"},"handler":5})", token_frame,
                            f.local_origin());
  ASSERT_TRUE(listened);
  EXPECT_EQ(ShellFixture::body_text(*listened), "0");
  f.page().clear_evaluated_scripts();
  ASSERT_TRUE(f.shell.events().emit("e", Json{{"secret", 1}}));
  EXPECT_TRUE(mentions(scripts_in(frame), "secret"));
  EXPECT_TRUE(scripts_in(top).empty());

  // A message-route answer goes to the document that posted the call, and nowhere else.
  f.page().clear_evaluated_scripts();
  message_call(frame, "plugin:app|version");
  EXPECT_TRUE(mentions(scripts_in(frame), "runCallback(11, "));
  EXPECT_TRUE(scripts_in(top).empty());
  message_call(top, "plugin:app|version");
  EXPECT_EQ(scripts_in(frame).size(), 1u);
  EXPECT_EQ(scripts_in(top).size(), 1u);

  // A token presented from another origin names no document: its registration reaches nobody.
  auto forged = http_call("plugin:event|listen", R"({"event":"e","target":{"kind":"Any"},"handler":6})", token_frame,
                          "https://elsewhere.example");
  ASSERT_TRUE(forged);
  EXPECT_EQ(ShellFixture::header(*forged, "Shell-Response"), "error");
}

TEST_F(DocumentRoutingTest, AnOpaqueOriginIsRemoteOnTheMessageRouteAsOnTheHttpRoute) {
  // A sandboxed frame of the application's own site: the engine gives its origin as "null".
  const DocumentId sandboxed = f.page().add_frame(f.local_origin() + "/sandboxed", "null");
  message_call(sandboxed, "plugin:app|version");
  ASSERT_EQ(scripts_in(sandboxed).size(), 1u);
  EXPECT_EQ(scripts_in(sandboxed)[0],
            "window.__SHELL_INTERNALS__.runCallback(22, \"Command plugin:app|version not allowed by ACL\")");
  // The HTTP route refuses its "null" Origin too.
  announce(sandboxed, token_frame);
  auto refused = http_call("plugin:app|version", "{}", token_frame, "null");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 500);
}

TEST_F(DocumentRoutingTest, ParkedDataBelongsToItsDocument) {
  const DocumentId top = f.page().top_document();
  const DocumentId frame = f.page().add_frame(f.local_origin() + "/frame");
  announce(top, token_top);
  announce(frame, token_frame);
  auto webview = f.shell.webview("main");
  const std::uint32_t id = f.shell.channels().park(PageAddress{webview, frame}, JsonText{"[1]"});
  const std::uint32_t other = f.shell.channels().park(PageAddress{webview, frame}, JsonText{"[2]"});
  auto fetch = [&](std::uint32_t data, const std::string& token) {
    auto response = f.request("plugin:__SHELL_CHANNEL__|fetch", "null",
                              std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", "application/json"},
                                  {"Origin", f.local_origin()},
                                  {"Shell-Callback", "1"},
                                  {"Shell-Error", "2"},
                                  {"Shell-Invoke-Key", f.shell.invoke_key()},
                                  {std::string(kDocumentHeader), token},
                                  {"Shell-Channel-Id", std::to_string(data)},
                              });
    return response ? ShellFixture::body_text(*response) : std::string("no answer");
  };
  // Another document of the same origin cannot take it; its own document can, once.
  EXPECT_EQ(fetch(id, token_top), "\"data not found\"");
  EXPECT_EQ(fetch(id, token_frame), "[1]");
  EXPECT_EQ(fetch(id, token_frame), "\"data not found\"");
  // What a document never fetched goes with it.
  EXPECT_EQ(f.shell.channels().parked_count(), 1u);
  f.page().remove_frame(frame);
  EXPECT_EQ(f.shell.channels().parked_count(), 0u);
  (void)other;
}

TEST_F(DocumentRoutingTest, EverythingADocumentRegisteredGoesWithIt) {
  const DocumentId top = f.page().top_document();
  announce(top, token_top);
  // A listener that keeps the window open, and a channel the document gave to a command.
  auto listened = http_call("plugin:event|listen",
                            R"({"event":"shell://close-requested","target":{"kind":"Window","label":"main"},"handler":5})",
                            token_top, f.local_origin());
  ASSERT_TRUE(listened);
  EXPECT_TRUE(f.shell.events().keeps_window_open("main"));
  auto webview = f.shell.webview("main");
  auto channel = std::make_shared<Channel>(f.shell.channels(), 9, PageAddress{webview, top});
  ASSERT_TRUE(channel->send_json(Json("before")));

  // The page navigates away (to a remote page, say): the old document's registrations are gone.
  f.page().load("https://remote.example/");
  const DocumentId next = f.page().top_document();
  EXPECT_FALSE(f.shell.events().keeps_window_open("main"));
  f.page().clear_evaluated_scripts();
  EXPECT_FALSE(channel->send_json(Json("after")));
  ASSERT_TRUE(f.shell.events().emit("shell://close-requested", nullptr));
  EXPECT_TRUE(scripts_in(next).empty());
  channel.reset();  // its end message has no document to go to either
  EXPECT_TRUE(f.page().evaluated_scripts().empty());
}

TEST_F(DocumentRoutingTest, TheWebViewsResourcesGoWithItsTopLevelDocument) {
  auto webview = f.shell.webview("main");
  const std::uint32_t rid = *webview->resources.add(std::make_shared<Resource>());
  // A frame's end leaves the page's resources alone; the page's end (a load) empties the table.
  f.page().remove_frame(f.page().add_frame(f.local_origin() + "/frame"));
  EXPECT_NE(webview->resources.get(rid), nullptr);
  f.page().load(f.local_origin() + "/next");
  EXPECT_EQ(webview->resources.get(rid), nullptr);
}

TEST_F(DocumentRoutingTest, WrongKeyCallsHeldOpenAreBoundedAndGoWithTheirDocument) {
  auto webview = f.shell.webview("main");
  const std::string big = "{\"a\":\"" + std::string(1 << 20, 'x') + "\"}";
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    f.page().send_scheme_request(
        platform::headless::make_scheme_request(
            "POST", f.platform->scheme_base("ipc", false) + "plugin%3Aapp%7Cname",
            {{"Content-Type", "application/json"}, {"Origin", f.local_origin()}, {"Shell-Callback", "1"},
             {"Shell-Error", "2"}, {"Shell-Invoke-Key", "x"}},
            std::vector<std::uint8_t>(big.begin(), big.end())),
        [](platform::SchemeResponse) { ADD_FAILURE() << "a wrong-key call was answered"; });
  }
  f.platform->run_until_idle();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Held, but only a few; the log says so without a line per call (at most 20 lines in each second the
  // calls took: 40 calls in under a second log 20 lines, on a slow machine a few more).
  EXPECT_EQ(webview->documents.held(), Documents::kHeldCalls);
  EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 20 * (seconds.count() + 1));
  f.page().load(f.local_origin() + "/next");
  EXPECT_EQ(webview->documents.held(), 0u);
}

// An engine that leaves Origin to its network stack hands the request over without it: the token's
// document, whose origin the engine reported with its own message, stands for it.
TEST_F(DocumentRoutingTest, WithoutAnOriginTheTokensDocumentDecides) {
  const DocumentId frame = f.page().add_frame(f.local_origin() + "/frame");
  const DocumentId remote = f.page().add_frame("https://elsewhere.example/frame");
  announce(frame, token_frame);
  announce(remote, token_top);
  const auto call = [&](std::optional<std::string> token) {
    return f.request("plugin:event|listen", R"({"event":"e","target":{"kind":"Any"},"handler":5})",
                     call_headers(token, std::nullopt));
  };
  auto local = call(token_frame);
  ASSERT_TRUE(local);
  EXPECT_EQ(ShellFixture::header(*local, "Shell-Response"), "ok");
  f.page().clear_evaluated_scripts();
  ASSERT_TRUE(f.shell.events().emit("e", Json{{"secret", 1}}));
  EXPECT_TRUE(mentions(scripts_in(frame), "secret"));
  // The remote frame's token makes its call remote; with neither, the call is refused as ever.
  auto from_remote = call(token_top);
  ASSERT_TRUE(from_remote);
  EXPECT_EQ(ShellFixture::body_text(*from_remote), "\"Command plugin:event|listen not allowed by ACL\"");
  auto neither = call(std::nullopt);
  ASSERT_TRUE(neither);
  EXPECT_EQ(neither->status, 500);
  EXPECT_EQ(ShellFixture::body_text(*neither), "missing Origin header");
}

// What became of a scheme request handed to the shell: answered (with its body), or released unanswered
// (the engine fails the page's fetch).
struct Outcome {
  std::optional<std::string> answer;
  bool released = false;
};
struct RecordingResponder {
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  bool called = false;
  RecordingResponder() = default;
  RecordingResponder(RecordingResponder&& other) noexcept
      : outcome(std::move(other.outcome)), called(std::exchange(other.called, true)) {}
  ~RecordingResponder() {
    if (outcome && !called) outcome->released = true;
  }
  void operator()(platform::SchemeResponse response) {
    called = true;
    outcome->answer = std::string(response.body.begin(), response.body.end());
  }
};

// An engine may deliver a call before the message that announces its document's token (WebView2 does:
// its web messages and resource requests are not ordered): the call waits for the announcement.
TEST_F(DocumentRoutingTest, ACallWaitsForItsTokensAnnouncement) {
  const DocumentId frame = f.page().add_frame(f.local_origin() + "/frame");
  const auto send = [&](const std::string& token) {
    RecordingResponder responder;
    auto outcome = responder.outcome;
    auto request = f.make_request("plugin:app|version", "{}", call_headers(token, f.local_origin()));
    handle_scheme_request(f.shell, "main", std::move(request), std::move(responder));
    f.platform->run_until_idle();
    return outcome;
  };
  auto webview = f.shell.webview("main");

  // Answered once its document announces the token, in that document.
  auto early = send(token_frame);
  EXPECT_FALSE(early->answer || early->released);
  announce(frame, token_frame);
  f.platform->run_until_idle();
  EXPECT_EQ(early->answer, "\"0.1.0\"");
  EXPECT_EQ(send(token_frame)->answer, "\"0.1.0\"");  // a known token goes through at once

  // A token nobody announces never names anything: the request fails when the wait is over.
  auto forged = send("ffffffffffffffff.d");
  f.platform->headless_loop().advance(Documents::kTokenWait - std::chrono::milliseconds(1));
  EXPECT_FALSE(forged->released);
  f.platform->headless_loop().advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(forged->released);
  EXPECT_FALSE(forged->answer);

  // At most 8 wait (the oldest fails when another comes); a load ends the rest with every document.
  std::vector<std::shared_ptr<Outcome>> waiting;
  for (std::size_t i = 0; i <= Documents::kWaitingRequests; ++i) waiting.push_back(send("0000000000000000.d"));
  EXPECT_TRUE(waiting[0]->released);
  EXPECT_FALSE(waiting[1]->released);
  EXPECT_EQ(webview->documents.waiting(), Documents::kWaitingRequests);
  f.page().load(f.local_origin() + "/next");
  EXPECT_EQ(webview->documents.waiting(), 0u);
  EXPECT_TRUE(std::ranges::all_of(waiting, [](const auto& w) { return w->released && !w->answer; }));
}

}  // namespace
}  // namespace pellanova
