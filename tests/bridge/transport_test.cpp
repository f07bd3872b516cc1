// The call transport: reading the HTTP route's requests, its answers, the message route's record and its
// answers by evaluated script.
#include "bridge/transport.hpp"

#include <gtest/gtest.h>

#include "bridge/answer_script.hpp"
#include "bridge/events.hpp"
#include "tests/kit/bridge_bench.hpp"

namespace pellanova {
namespace {

using testing::BridgeBench;
using Header = std::pair<std::string, std::string>;

platform::SchemeRequest post(std::vector<Header> headers, std::string body = "{}",
                             std::string path = "/plugin%3Awindow%7Ctitle") {
  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost" + path;
  request.headers = std::move(headers);
  request.body.assign(body.begin(), body.end());
  return request;
}

std::vector<Header> good_headers() {
  return {{"Content-Type", "application/json"}, {"Shell-Invoke-Key", "key"}, {"Origin", "https://app.example"},
          {"Shell-Callback", "1"}, {"Shell-Error", "2"}};
}

// good_headers() with `name` replaced by `value`, or removed when `value` is null.
std::vector<Header> with(std::vector<Header> headers, const std::string& name, const char* value) {
  std::erase_if(headers, [&](const Header& h) { return h.first == name; });
  if (value != nullptr) headers.emplace_back(name, value);
  return headers;
}

std::string body_text(const platform::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

std::string header(const platform::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

TEST(HttpRoute, FailureTextsInReadingOrder) {
  struct Case {
    std::vector<Header> headers;
    std::string body;
    std::string text;
  };
  const char* bad = "a\x01";
  const std::vector<Case> cases = {
      // A malformed Content-Type wins over everything; the key is read before Origin and the ids.
      {{{"Content-Type", "no slash"}}, "{}", "unknown content type"},
      {{{"Content-Type", "application/json"}}, "{}", "missing Shell-Invoke-Key header"},
      {with(good_headers(), "Shell-Invoke-Key", bad), "{}", "Shell invoke key header value must be a string"},
      {with(good_headers(), "Origin", nullptr), "{}", "missing Origin header"},
      {with(good_headers(), "Origin", bad), "{}", "Origin header value must be a string"},
      {with(good_headers(), "Origin", "null"), "{}", "Origin header is not a valid URL"},
      {with(with(good_headers(), "Shell-Callback", nullptr), "Shell-Error", nullptr), "{}",
       "missing Shell-Callback header"},
      {with(good_headers(), "Shell-Callback", bad), "{}", "Shell callback header value must be a string"},
      {with(good_headers(), "Shell-Callback", "4294967296"), "{}", "Shell callback header value must be a numeric string"},
      {with(good_headers(), "Shell-Callback", "-1"), "{}", "Shell callback header value must be a numeric string"},
      {with(good_headers(), "Shell-Callback", "4a"), "{}", "Shell callback header value must be a numeric string"},
      {with(good_headers(), "Shell-Callback", ""), "{}", "Shell callback header value must be a numeric string"},
      {with(good_headers(), "Shell-Callback", "+"), "{}", "Shell callback header value must be a numeric string"},
      {with(good_headers(), "Shell-Error", nullptr), "{}", "missing Shell-Error header"},
      {with(good_headers(), "Shell-Error", bad), "{}", "Shell error header value must be a string"},
      {with(good_headers(), "Shell-Error", "1.5"), "{}", "Shell error header value must be a numeric string"},
      {with(good_headers(), "Content-Type", "text/plain"), "{}", "content type text/plain is not implemented"},
      {with(good_headers(), "Content-Type", "application/json; charset=utf-8"), "{}",
       "content type application/json; charset=utf-8 is not implemented"},
  };
  for (const auto& c : cases) {
    auto request = testing::read_admitted_http(post(c.headers, c.body));
    ASSERT_FALSE(request) << c.text;
    EXPECT_EQ(request.error(), c.text);
  }
  // An invalid JSON body fails with the parser's own message, which names the place.
  auto invalid = testing::read_admitted_http(post(good_headers(), "{\"a\": x}"));
  ASSERT_FALSE(invalid);
  EXPECT_NE(invalid.error().find("line 1, column"), std::string::npos) << invalid.error();
  // It is read only once the call is admitted (the request reads without it), and answered as the text of a 500.
  auto head = read_http_request(post(good_headers(), "{\"a\": x}"));
  ASSERT_TRUE(head) << head.error();
  auto unreadable = http_response(InvokeResponse::unreadable_body(invalid.error()));
  EXPECT_EQ(unreadable.status, 500);
  EXPECT_EQ(header(unreadable, "Content-Type"), "text/plain");
  EXPECT_EQ(body_text(unreadable), invalid.error());
}

TEST(HttpRoute, ReadsTheRequest) {
  auto request = testing::read_admitted_http(post(with(good_headers(), "Shell-Callback", "+42"), "", "/plugin%3Aevent%7Clisten"));
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->command, "plugin:event|listen");
  EXPECT_EQ(request->callback, 42u);
  EXPECT_EQ(request->error, 2u);
  EXPECT_EQ(request->invoke_key, "key");
  EXPECT_EQ(request->page_url, "https://app.example/");  // parsed: path "/"
  EXPECT_EQ(std::get<Json>(request->body), Json::object());  // empty JSON body
  EXPECT_EQ(request->headers.entries.size(), 5u);

  auto max = testing::read_admitted_http(post(with(good_headers(), "Shell-Error", "4294967295"), "[1, \"x\"]"));
  ASSERT_TRUE(max);
  EXPECT_EQ(max->error, 4294967295u);
  EXPECT_EQ(std::get<Json>(max->body), Json::parse("[1, \"x\"]"));

  // Raw bodies: octet-stream, no Content-Type, or a Content-Type that does not read as a string.
  for (const char* type : {"application/octet-stream", static_cast<const char*>(nullptr), "application/json\x7F"}) {
    auto raw = testing::read_admitted_http(post(with(good_headers(), "Content-Type", type), "not json\x01"));
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(std::get<Bytes>(raw->body), Bytes({'n', 'o', 't', ' ', 'j', 's', 'o', 'n', 1}));
  }
  auto empty_raw = testing::read_admitted_http(post(with(good_headers(), "Content-Type", "application/octet-stream"), ""));
  ASSERT_TRUE(empty_raw);
  EXPECT_TRUE(std::get<Bytes>(empty_raw->body).empty());

  // Path decoding: bytes that are not UTF-8 become U+FFFD; "plugin:event" has no "|".
  auto odd = testing::read_admitted_http(post(good_headers(), "{}", "/plugin%3Aevent%FF%C3%A9"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->command, "plugin:event\xEF\xBF\xBD\xC3\xA9");
}

// The page-side sender's form for byte members: JSON text with byte counts, a NUL, then the bytes.
TEST(HttpRoute, ReadsByteMembersCarriedAsBytes) {
  const auto headers = with(good_headers(), "Content-Type", std::string(kBytesJsonType).c_str());
  const std::string image = "/plugin%3Aimage%7Cnew";
  auto read = testing::read_admitted_http(post(headers, std::string("{\"rgba\":3,\"width\":1}\0\x01\x00\xff", 24), image));
  ASSERT_TRUE(read) << read.error();
  const Json& body = std::get<Json>(read->body);
  ASSERT_TRUE(body["rgba"].is_binary());
  EXPECT_EQ(static_cast<const Json::binary_t::container_type&>(body["rgba"].get_binary()), Json::binary_t::container_type({1, 0, 255}));
  EXPECT_EQ(body["width"], 1);

  // A member the command does not take as bytes stays the number it is (and leaves its bytes over).
  struct Case {
    std::string body;
    std::string path;
    std::string text;
  };
  const std::vector<Case> failures = {
      {"{\"rgba\":1}", image, "a body of byte members needs a NUL after its JSON text"},
      {std::string("[1]\0", 4), image, "a body of byte members needs a JSON object"},
      {std::string("{\"rgba\":4}\0\x01", 12), image, "the byte member `rgba` runs past the body"},
      {std::string("{\"rgba\":1}\0\x01\x02", 13), image, "a body of byte members has 1 bytes left over"},
      {std::string("{\"rgba\":1}\0\x01", 12), "/plugin%3Aimage%7Csize", "a body of byte members has 1 bytes left over"},
  };
  for (const auto& c : failures) {
    auto failed = testing::read_admitted_http(post(headers, c.body, c.path));
    ASSERT_FALSE(failed) << c.text;
    EXPECT_EQ(failed.error(), c.text);
  }
  // The JSON text is read as any call's: malformed text gets the general reader's message.
  auto malformed = testing::read_admitted_http(post(headers, std::string("{\"rgba\":}\0", 11), image));
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("line 1, column"), std::string::npos) << malformed.error();
}

TEST(HttpRoute, AnswersByMethodAndOutcome) {
  BridgeBench bench;
  std::vector<platform::SchemeResponse> responses;
  auto serve = [&](std::shared_ptr<WebViewRecord> webview, platform::SchemeRequest request) {
    serve_http(webview, std::move(request), [&](platform::SchemeResponse r) { responses.push_back(std::move(r)); },
               bench.sink, bench.loop);
  };
  auto options = post({});
  options.method = "OPTIONS";
  serve(bench.webview, options);
  auto get = post(good_headers());
  get.method = "GET";
  serve(bench.webview, get);
  serve(nullptr, post(good_headers()));
  serve(bench.webview, post(with(good_headers(), "Origin", nullptr)));
  ASSERT_EQ(responses.size(), 4u);
  EXPECT_TRUE(bench.calls.empty());

  EXPECT_EQ(responses[0].status, 200);
  EXPECT_TRUE(responses[0].body.empty());
  EXPECT_EQ(header(responses[0], "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(responses[0], "Content-Type"), "<none>");
  EXPECT_EQ(header(responses[0], "Shell-Response"), "<none>");
  const std::pair<int, std::string> texts[] = {{405, "only POST and OPTIONS are allowed"},
                                               {500, "failed to acquire webview reference"},
                                               {500, "missing Origin header"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(responses[i + 1].status, texts[i].first);
    EXPECT_EQ(body_text(responses[i + 1]), texts[i].second);
    EXPECT_EQ(header(responses[i + 1], "Content-Type"), "text/plain");
    EXPECT_EQ(header(responses[i + 1], "Shell-Response"), "<none>");
  }

  // Four calls answered with JSON text, bytes, a failure and an array of byte values (carried as bytes).
  for (int i = 0; i < 4; ++i) serve(bench.webview, post(good_headers()));
  ASSERT_EQ(bench.calls.size(), 4u);
  EXPECT_EQ(bench.calls[0].request.webview_label, "main");
  bench.calls[0].respond(InvokeResponse::ok(Json("Pellanova")));
  bench.calls[1].respond(InvokeResponse::ok_bytes({0, 255}));
  bench.calls[2].respond(InvokeResponse::error("Command plugin:window|set_title not allowed by ACL"));
  bench.calls[3].respond(InvokeResponse::ok_byte_array({7, 0}));
  ASSERT_EQ(responses.size(), 8u);
  const std::tuple<std::string, std::string, std::string> answers[] = {
      {"application/json", "ok", "\"Pellanova\""},
      {"application/octet-stream", "ok", std::string("\0\xFF", 2)},
      {"application/json", "error", "\"Command plugin:window|set_title not allowed by ACL\""},
      {"application/x-shell-byte-array", "ok", std::string("\x07\0", 2)}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& [type, outcome, body] = answers[i];
    EXPECT_EQ(responses[i + 4].status, 200);
    EXPECT_EQ(header(responses[i + 4], "Content-Type"), type);
    EXPECT_EQ(header(responses[i + 4], "Shell-Response"), outcome);
    EXPECT_EQ(body_text(responses[i + 4]), body);
  }
  for (const auto& response : responses) {
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Shell-Response");
  }
}

TEST(AnswerScript, JsonParseAbove10240Bytes) {
  auto object_of = [](std::size_t size) {
    std::string text = "{\"a\":\"";  // {"a":"...'\..."}
    text.append(size - text.size() - 2 - 3, 'x').append("'\\\\").append("\"}");
    return text;
  };
  std::string at_limit = object_of(10240), above = object_of(10241);
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(answer_script(5, at_limit), "window.__SHELL_INTERNALS__.runCallback(5, " + at_limit + ")");
  std::string escaped = above.substr(0, above.size() - 5) + "\\'\\\\\\\\\"}";
  EXPECT_EQ(answer_script(5, above), "window.__SHELL_INTERNALS__.runCallback(5, JSON.parse('" + escaped + "'))");
  // Long strings and numbers are never wrapped.
  std::string long_string = "\"" + std::string(20000, 'y') + "\"";
  EXPECT_EQ(answer_expression(long_string), long_string);
}

TEST(MessageRoute, ReadsObjectAndArrayForms) {
  auto object = testing::read_admitted_message(
      R"({"cmd":"plugin:app|version","callback":4294967295,"error":7,"payload":{"a":1},)"
      R"("options":{"headers":{"X-One":"1"},"customProtocolIpcBlocked":true},"__SHELL_INVOKE_KEY__":"k","extra":0})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->request.command, "plugin:app|version");
  EXPECT_EQ(object->request.callback, 4294967295u);
  EXPECT_EQ(object->request.error, 7u);
  EXPECT_EQ(std::get<Json>(object->request.body), Json::parse(R"({"a":1})"));
  EXPECT_EQ(object->request.headers.get("x-one"), "1");
  EXPECT_EQ(object->request.invoke_key, "k");
  EXPECT_TRUE(object->custom_protocol_ipc_blocked);

  auto array = testing::read_admitted_message(R"(["plugin:app|name",1,2,null,null,"k"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->request.command, "plugin:app|name");
  EXPECT_TRUE(std::get<Json>(array->request.body).is_null());
  EXPECT_FALSE(array->custom_protocol_ipc_blocked);

  EXPECT_EQ(testing::read_admitted_message(R"({"cmd":"c","callback":1,"error":2,"payload":{},)"
                                R"("options":{"headers":{"a b":"x"}},"__SHELL_INVOKE_KEY__":"k"})")
                .error(),
            "invalid header `a b` `x`");
  EXPECT_EQ(testing::read_admitted_message(R"({"cmd":"c","callback":1,"error":2,"payload":{},)"
                                R"("options":{"headers":{"a":"x\ny"}},"__SHELL_INVOKE_KEY__":"k"})")
                .error(),
            "invalid header `a` `x\ny`");
  for (const char* bad : {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
                          R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
                          R"({"cmd":"c","callback":1,"error":4294967296,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
                          R"(["c",1,2,{}])", "not json", "42"}) {
    EXPECT_FALSE(testing::read_admitted_message(bad)) << bad;
  }
}

// A record's fields are found without reading its payload: the payload is read only once the call is
// admitted, on its own (its errors are the reader's for its text), and only for the command's byte members.
TEST(MessageRoute, FindsTheFieldsWithoutReadingThePayload) {
  struct Case {
    std::string text;
    std::string command;  // empty: the record is refused with `error`
    std::string error;    // the record's error, else the payload's (empty: none)
  };
  const std::string key = R"("__SHELL_INVOKE_KEY__":"k")";
  const std::vector<Case> cases = {
      // The payload is not read: a malformed one fails only when taken, with its own reader's message.
      {R"({"cmd":"c","callback":1,"error":2,"payload":[{},{},"\q"],)" + key + "}", "c",
       R"([json.exception.parse_error.101] parse error at line 1, column 10: syntax error while parsing value - invalid )"
       R"(string: forbidden character after backslash; last read: '"\q')"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":"\ud800",)" + key + "}", "c",
       R"([json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing value - invalid )"
       R"(string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '"\ud800"')"},
      // Keys with escapes, spaces between tokens, the last of a repeated name, ignored members of any JSON value.
      {R"({ "c\u006dd" : "first", "cmd":"c", "callback" :1,"error":2, "payload" : {"a":[1,-2.5e+3,true,null]},)"
       R"( "other": {"x":[["}\""]]}, )" + key + " }", "c", ""},
      {R"(["c",1,2,{"a":1},null,"k"])", "c", ""},
      // A record that is not JSON gets the reader's message for the whole text, nothing read.
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},)" + key + "} x", "",
       "[json.exception.parse_error.101] parse error at line 1, column 76: syntax error while parsing value - "
       "invalid literal; last read: '\"k\"} x'; expected end of input"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":[{},{},)" + key + "}", "",
       "[json.exception.parse_error.101] parse error at line 1, column 74: syntax error while parsing array - "
       "unexpected ':'; expected ']'"},
      {R"({"cmd":tru,"callback":1,"error":2,"payload":{},)" + key + "}", "",
       "[json.exception.parse_error.101] parse error at line 1, column 11: syntax error while parsing value - invalid "
       "literal; last read: '\"cmd\":tru,'"},
      {std::string(200, '[') + std::string(200, ']'), "", "recursion limit exceeded at line 1 column 129"},
      {R"(["c",1,2,{}])", "", "invalid length 4, expected an array of 6 elements"},
      {"42", "", "invalid type: number, expected a message object"},
      // Fields other than the payload are bounded.
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a":")" +
           std::string(kRecordFieldLimit, 'x') + "\"}}," + key + "}", "",
       "field `options` of a message record holds more than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    auto message = read_posted_message(c.text);
    if (c.command.empty()) {
      ASSERT_FALSE(message);
      EXPECT_EQ(message.error(), c.error);
      continue;
    }
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->request.command, c.command);
    EXPECT_EQ(message->request.invoke_key, "k");
    auto body = take_body(message->request);
    EXPECT_EQ(body ? std::string() : body.error(), c.error);
  }
}

// A call larger than a call may be is refused on every route before anything of it is read.
TEST(Transport, RefusesCallsLargerThanTheLimit) {
  std::string text = R"({"cmd":"c","callback":1,"error":2,"other":")";
  text.append(kCallSizeLimit - text.size() - 2, 'x').append("\"}");
  ASSERT_EQ(text.size(), kCallSizeLimit);
  EXPECT_EQ(read_posted_message(text).error(), "missing field `payload`");  // at the limit: read
  text.push_back(' ');
  EXPECT_EQ(read_posted_message(text).error(), "call too large: a call carries at most 67108864 bytes (64 MiB)");
  for (const char* type : {"application/json", "application/octet-stream"}) {
    auto request = post(with(good_headers(), "Content-Type", type), "");
    request.body.assign(kCallSizeLimit + 1, ' ');
    auto read = read_http_request(std::move(request));
    ASSERT_FALSE(read) << type;
    EXPECT_EQ(read.error(), call_too_large_text());
  }
  // A text is read whole: a NUL is no end of it (the general reader would stop there).
  using namespace std::string_literals;
  const auto with_nul = read_posted_message(R"({"cmd":"c","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})"s +
                                            "\0tail"s);
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error(), "invalid JSON text: a NUL character at byte 74");
}

std::string message(const std::string& cmd, bool blocked = false) {
  return R"({"cmd":")" + cmd + R"(","callback":11,"error":22,"payload":{},"options":{"customProtocolIpcBlocked":)" +
         (blocked ? "true" : "false") + R"(},"__SHELL_INVOKE_KEY__":"k"})";
}

TEST(MessageRoute, AnswersByEvaluatedScript) {
  BridgeBench bench;
  auto& scripts = bench.page->scripts;
  serve_message(bench.channels, bench.webview, "not json", bench.source(), bench.sink);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(scripts[0].starts_with("console.error(\"[json.exception.parse_error")) << scripts[0];
  EXPECT_TRUE(bench.calls.empty());
  scripts.clear();

  std::string big(9000, 'z');
  std::string nines = "9";
  for (int i = 1; i < 2000; ++i) nines += ",9";
  struct Case {
    std::string cmd;
    bool blocked;
    InvokeResponse answer;
    std::string script;
  };
  std::vector<Case> cases = {
      {"a", false, InvokeResponse::error("nope"), "window.__SHELL_INTERNALS__.runCallback(22, \"nope\")"},
      {"a", false, InvokeResponse::ok(Json::parse(R"({"x":1})")), R"(window.__SHELL_INTERNALS__.runCallback(11, {"x":1}))"},
      {"a", true, InvokeResponse::ok(Json::parse(R"([1])")), "window.__SHELL_INTERNALS__.runCallback(11, [1])"},
      {"a", false, InvokeResponse::ok(Json("s")), "window.__SHELL_INTERNALS__.runCallback(11, \"s\")"},
      {"a", false, InvokeResponse::ok(Json()), "window.__SHELL_INTERNALS__.runCallback(11, null)"},
      {"a", false, InvokeResponse::ok_bytes({1, 2}),
       "window.__SHELL_INTERNALS__.runCallback(11, new Uint8Array([1,2]).buffer)"},
      {"a", true, InvokeResponse::ok_bytes({1, 2}), "window.__SHELL_INTERNALS__.runCallback(11, [1,2])"},
      // An array of byte values: its JSON text inline (small, or the HTTP route failed), else parked.
      {"a", false, InvokeResponse::ok_byte_array({1, 2}), "window.__SHELL_INTERNALS__.runCallback(11, [1,2])"},
      {"a", true, InvokeResponse::ok_byte_array(Bytes(2000, 9)),
       "window.__SHELL_INTERNALS__.runCallback(11, [" + nines + "])"},
      {"a", false, InvokeResponse::ok_byte_array(Bytes(2000, 9)),
       "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': "
       "'<id>' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(11, response)).catch(console.error)"},
      // Large structured answers are parked and fetched (under a random data id: "<id>" below).
      {"a", false, InvokeResponse::ok(Json::array({big})),
       "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': "
       "'<id>' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(11, response)).catch(console.error)"},
      // The fetch command's own answer never goes over a channel.
      {"plugin:__SHELL_CHANNEL__|fetch", false, InvokeResponse::ok(Json::array({big})),
       "window.__SHELL_INTERNALS__.runCallback(11, [\"" + big + "\"])"},
  };
  for (auto& c : cases) {
    serve_message(bench.channels, bench.webview, message(c.cmd, c.blocked), bench.source(), bench.sink);
    ASSERT_EQ(bench.calls.size(), 1u);
    // The page URL the access check classifies is the document's origin as the engine gave it.
    EXPECT_EQ(bench.calls[0].request.page_url, "https://app.example");
    EXPECT_EQ(bench.calls[0].request.document, BridgeBench::kPage);
    EXPECT_EQ(bench.calls[0].request.webview_label, "main");
    bench.calls[0].respond(std::move(c.answer));
    bench.calls.clear();
    ASSERT_EQ(scripts.size(), 1u) << c.script;
    if (auto id = c.script.find("<id>"); id != std::string::npos) {
      c.script.replace(id, 4, std::to_string(BridgeBench::parked_id(scripts[0])));
    }
    EXPECT_EQ(scripts[0], c.script);
    scripts.clear();
  }
  EXPECT_EQ(bench.channels.parked_count(), 2u);

  // An answer from another thread is handed to the main thread.
  serve_message(bench.channels, bench.webview, message("a"), bench.source(), bench.sink);
  std::thread([&] { bench.calls[0].respond(InvokeResponse::ok(Json(1))); }).join();
  EXPECT_TRUE(scripts.empty());
  bench.loop.run_until_idle();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], "window.__SHELL_INTERNALS__.runCallback(11, 1)");
}

// The reply route: small answers in the reply, large and byte answers as a parked channel message
// (unless the page's HTTP route failed), a route failure when the call cannot be served.
TEST(ReplyRoute, AnswersInTheReplyOrByChannel) {
  BridgeBench bench;
  auto& scripts = bench.page->scripts;
  std::vector<std::string> replies;
  auto replier = [&replies] { return [&replies](std::string text) { replies.push_back(std::move(text)); }; };

  serve_call(bench.channels, bench.webview, "not json", bench.source(), replier(), bench.sink);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("e\"[json.exception.parse_error")) << replies[0];
  EXPECT_TRUE(bench.calls.empty());
  replies.clear();

  const std::string big(kReplyRouteLimit, 'z');
  auto byte_values = [](std::size_t count) {  // "[255,255,...]"
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "255" : ",255";
    return text + "]";
  };
  struct Case {
    bool blocked;
    InvokeResponse answer;
    std::string reply;  // "d": delivered by a channel message script
  };
  std::vector<Case> cases = {
      {false, InvokeResponse::error("nope"), "e\"nope\""},
      {false, InvokeResponse::ok(Json::parse(R"({"__proto__":1})")), R"(o{"__proto__":1})"},
      {false, InvokeResponse::ok(Json::array({big.substr(4)})), "o[\"" + big.substr(4) + "\"]"},
      {false, InvokeResponse::ok(Json::array({big})), "d"},
      {true, InvokeResponse::ok(Json::array({big})), "o[\"" + big + "\"]"},
      {false, InvokeResponse::ok_bytes({1, 2}), "d"},
      {true, InvokeResponse::ok_bytes({1, 2}), "o[1,2]"},
      // An array of byte values in the reply while its text fits (four characters a byte at most).
      {false, InvokeResponse::ok_byte_array({1, 2}), "o[1,2]"},
      {false, InvokeResponse::ok_byte_array(Bytes(kReplyRouteLimit / 4, 255)), "o" + byte_values(kReplyRouteLimit / 4)},
      {false, InvokeResponse::ok_byte_array(Bytes(kReplyRouteLimit / 4 + 1, 255)), "d"},
      {true, InvokeResponse::ok_byte_array(Bytes(kReplyRouteLimit / 4 + 1, 255)), "o" + byte_values(kReplyRouteLimit / 4 + 1)},
  };
  for (auto& c : cases) {
    serve_call(bench.channels, bench.webview, message("a", c.blocked), bench.source(), replier(), bench.sink);
    ASSERT_EQ(bench.calls.size(), 1u);
    EXPECT_EQ(bench.calls[0].request.page_url, "https://app.example");
    EXPECT_EQ(bench.calls[0].request.document, BridgeBench::kPage);
    bench.calls[0].respond(std::move(c.answer));
    bench.calls.clear();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], c.reply);
    replies.clear();
    // A channel message's script (small bytes inline, else a fetch of the parked answer) is the only one.
    EXPECT_EQ(scripts.size(), c.reply == "d" ? 1u : 0u);
    if (!scripts.empty()) {
      EXPECT_NE(scripts[0].find("runCallback(11, "), std::string::npos) << scripts[0];
    }
    scripts.clear();
  }

  // Unserved calls release their replier unanswered (the page then sends them another way).
  bool released = false;
  auto watched = [&released, guard = std::shared_ptr<void>(nullptr, [&released](void*) { released = true; })](
                     std::string) {};
  serve_call(bench.channels, bench.webview, message("a"), {7, false, "https://app.example", ""}, std::move(watched),
             bench.sink);
  EXPECT_TRUE(released);
  EXPECT_TRUE(bench.calls.empty());
  EXPECT_TRUE(replies.empty());
}

TEST(MessageRoute, GoneWebViewDropsTheMessage) {
  BridgeBench bench;
  serve_message(bench.channels, nullptr, message("a"), bench.source("https://app.example/"), bench.sink);
  // A document the web view does not know (gone already) posts nothing either.
  serve_message(bench.channels, bench.webview, message("a"), {7, false, "https://app.example", ""}, bench.sink);
  bench.webview->native.reset();
  serve_message(bench.channels, bench.webview, "not json", bench.source("https://app.example/"), bench.sink);
  EXPECT_TRUE(bench.calls.empty());
}

}  // namespace
}  // namespace pellanova

namespace pellanova {
namespace {

using testing::BridgeBench;

// A "__proto__" key stays an own member at every size: JSON.parse is used wherever a literal would
// set the prototype instead (any spelling of the key), and only there.
TEST(AnswerScript, ProtoKeyIsParsedNotLiteral) {
  struct Case {
    std::string json;
    bool parsed;
  };
  const Case cases[] = {
      {R"({"__proto__":{"x":1}})", true},
      {R"([{"a":{"__proto__":[]}}])", true},
      {R"({"\u005f_proto__":1})", true},
      {R"({"__proto_":1,"proto":2})", false},
      {R"("__proto__")", false},  // a string is not an object: no key to set
      {R"({"a":"b"})", false},
  };
  for (const Case& c : cases) {
    const std::string expression = answer_expression(c.json);
    EXPECT_EQ(expression.starts_with("JSON.parse('"), c.parsed) << c.json;
  }
  // Channel messages and event payloads take the same form.
  BridgeBench bench;
  EXPECT_NE(bench.channels.delivery(bench.page_address(), 3, 0, JsonText{R"({"__proto__":1})"}).script.find("{ message: JSON.parse('"),
            std::string::npos);
  EXPECT_NE(EventHub::delivery_script("e", R"({"__proto__":1})", {1}).find("payload: JSON.parse('"), std::string::npos);
}

}  // namespace
}  // namespace pellanova
