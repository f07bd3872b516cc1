#pragma once
// The record every page call becomes on the native side, and the outcome handed back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace pellanova {

using Bytes = std::vector<std::uint8_t>;

// An HTTP header multimap in arrival order; names compare without regard to ASCII case.
struct Headers {
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<std::string_view> get(std::string_view name) const;
};

// A command's arguments: a JSON value, or raw bytes (HTTP route only).
using InvokeBody = std::variant<Json, Bytes>;

// A body that the route reads only once the call is admitted (invoke key and access checked), so that a
// call that is refused costs nothing beyond its text. It may refer to the route's own text, which lives
// only while the route hands the call over: read it (take_body) before that hand-over returns.
using BodyReader = std::move_only_function<Result<InvokeBody>()>;

struct InvokeRequest {
  std::string command;      // as the page sent it, e.g. "plugin:window|title"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string page_url;     // the caller's origin as the engine gave it: the Origin header (HTTP route) or
                            // the posting document's origin (message route); "null" when opaque
  InvokeBody body = Json::object();
  BodyReader read_body;     // set: `body` is still to be read from it (take_body)
  Headers headers;
  std::string invoke_key;
  std::string webview_label;  // the web view that received the call
  std::uint64_t document = 0; // the calling document of that web view (platform::DocumentId; 0: none known)
};

// Reads a body still to be read into `request.body`; the failure is the reader's message.
Result<void> take_body(InvokeRequest& request);

// Compact JSON text of a command's result, with U+FFFD for text that is not valid UTF-8 (never throws).
// The usual small results (null, booleans, integers, plain ASCII strings) are written directly.
std::string answer_json_text(const Json& value);

// An answer that the page receives as an array of numbers, one per byte (image pixels). Routes that can
// carry bytes carry these as bytes and the page-side sender makes the array; others write its JSON text.
struct ByteArray {
  Bytes bytes;
  bool operator==(const ByteArray&) const = default;
};

// Exactly one of: success with JSON text, success with bytes, success with an array of byte values,
// failure with a JSON value.
struct InvokeResponse {
  struct JsonText {
    std::string text;
    bool operator==(const JsonText&) const = default;
  };
  struct Failure {
    Json value;
    bool unreadable = false;  // the call's body could not be read (the HTTP route answers that as a 500 text)
    bool operator==(const Failure&) const = default;
  };
  std::variant<JsonText, Bytes, Failure, ByteArray> outcome;

  // Text that is not valid UTF-8 is written with U+FFFD in its place (dumping never throws).
  static InvokeResponse ok(const Json& value) { return {JsonText{answer_json_text(value)}}; }
  static InvokeResponse ok_bytes(Bytes bytes) { return {std::move(bytes)}; }
  static InvokeResponse ok_byte_array(Bytes bytes) { return {ByteArray{std::move(bytes)}}; }
  static InvokeResponse error(std::string text) { return {Failure{Json(std::move(text))}}; }
  static InvokeResponse unreadable_body(std::string text) { return {Failure{Json(std::move(text)), true}}; }
};

// One-shot: called exactly once, from any thread. Each route supplies its own.
using Responder = std::move_only_function<void(InvokeResponse)>;

}  // namespace pellanova
