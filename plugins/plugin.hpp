#pragma once
// A built-in plugin is a named table of commands. A command runs on the main thread; it answers
// through its Invocation at once or later (from any thread), exactly once.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/arguments.hpp"
#include "bridge/invoke.hpp"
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
  void resolve(const Json& value) { respond(InvokeResponse::ok(value)); }
  void resolve_bytes(Bytes bytes) { respond(InvokeResponse::ok_bytes(std::move(bytes))); }
  void reject(std::string text) { respond(InvokeResponse::error(std::move(text))); }
  // Answers a command's Result: the value, or the error text.
  void answer(Result<Json> result) {
    if (result) resolve(*result); else reject(std::move(result.error()));
  }
};

using Command = std::function<void(Invocation&)>;

struct Plugin {
  std::string name;
  std::map<std::string, Command, std::less<>> commands;
  // Called once at registration with the plugin's configuration entry (null when it has none).
  std::function<Result<void>(Shell&, const Json& config)> initialize;
};

}  // namespace pellanova
