#pragma once
// A built-in plugin is a named set of command declarations. A command runs on the main thread; it answers
// once, either with what its body gives back or, when the body gives back `Reply::later()`, through the
// responder it took from its Invocation (at once or later, from any thread).
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/arguments.hpp"
#include "runtime/invoke.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pellanova {

class Shell;
struct WebViewRecord;

struct Invocation {
  Shell& shell;
  std::shared_ptr<WebViewRecord> webview;  // the calling web view
  std::string command;                      // the short command (after "|")
  InvokeBody body;
  Headers headers;
  Responder respond;
  std::uint64_t document = 0;  // the calling document of that web view (platform::DocumentId)

  Arguments args() const { return Arguments(body, command); }
  void reject(std::string text) { respond(InvokeResponse::error(std::move(text))); }
};

// What a command's body gives back when it does not fail: the answer (a JSON value, bytes, or any
// response), or nothing yet (`later()`), when the body has handed its Invocation's responder to work
// that answers later.
class Reply {
 public:
  Reply(const Json& value) : answer_(InvokeResponse::ok(value)) {}  // NOLINT: a value is a reply
  Reply(InvokeResponse answer) : answer_(std::move(answer)) {}      // NOLINT: so is a whole answer
  static Reply bytes(Bytes bytes) { return Reply(InvokeResponse::ok_bytes(std::move(bytes))); }
  static Reply byte_array(Bytes bytes) { return Reply(InvokeResponse::ok_byte_array(std::move(bytes))); }
  static Reply json_text(std::string text) { return Reply(InvokeResponse{InvokeResponse::JsonText{std::move(text)}}); }
  static Reply later() {
    Reply reply{InvokeResponse{}};
    reply.later_ = true;
    return reply;
  }

  bool is_later() const { return later_; }
  InvokeResponse& answer() { return answer_; }

 private:
  InvokeResponse answer_;
  bool later_ = false;
};

// Every command body has this shape: an error is answered as the call's error text.
using CommandBody = std::function<Result<Reply>(Invocation&)>;

// A command's body as its plugin attaches it, by the command's name. What else is known of a command
// (its catalogue, whether pages may call it by default, its byte-carrying arguments) is its row of the
// command table (acl/command_table.hpp); start-up checks that every body has a row and every answered
// row a body.
struct Command {
  std::string name;  // the short name: "new" of "plugin:image|new"
  CommandBody body;

  // Runs the body and answers what it gives back.
  void run(Invocation& invocation) const;
};

struct Plugin {
  std::string name;
  std::map<std::string, Command, std::less<>> commands;
  // Called once at registration with the plugin's configuration entry (null when it has none).
  std::function<Result<void>(Shell&, const Json& config)> initialize;

  // Declares a command; a name declared twice is a programming error (std::logic_error).
  void add(Command command);
};

}  // namespace pellanova
