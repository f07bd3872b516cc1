#include "bridge/call_handler.hpp"

#include <chrono>
#include <mutex>
#include <utility>

#include <cstdio>

#include "context/application_context.hpp"
#include "runtime/shell.hpp"
#include "runtime/application_url.hpp"

namespace pellanova {

namespace {

// Compares the presented key with the run's key without stopping at the first differing byte.
bool same_key(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace

CallHandler::CallHandler(Shell& shell)
    : shell_(shell),
      access_(shell.context().permissions.access),
      shell_http_(shell_origin(shell.platform(), false)),
      shell_https_(shell_origin(shell.platform(), true)),
      application_http_(application_url(shell.platform(), shell.context().configuration, false)),
      application_https_(application_url(shell.platform(), shell.context().configuration, true)),
      ipc_http_(shell.platform().scheme_base("ipc", false)),
      ipc_https_(shell.platform().scheme_base("ipc", true)) {}

acl::CallOrigin CallHandler::classify(std::string_view page_url) const {
  const auto version = schemes_.version();
  {
    std::lock_guard lock(last_mutex_);
    if (last_ && last_->page_url == page_url && last_->schemes_version == version) return last_->origin;
  }
  auto origin = acl::CallOrigin::remote(std::string(page_url));
  if (auto page = url::Url::parse(page_url)) {
    const bool https = page->scheme() == "https";
    origin = acl::classify_origin(*page, https ? application_https_ : application_http_,
                                  https ? shell_https_ : shell_http_, schemes_);
  }
  std::lock_guard lock(last_mutex_);
  last_ = Classified{std::string(page_url), version, origin};
  return origin;
}

void CallHandler::handle(InvokeRequest request, Responder respond) {
  auto origin = classify(request.page_url);

  if (!same_key(request.invoke_key, shell_.invoke_key())) {
    report_wrong_key();
    // No answer, but its request stays open (bounded, and only while its document lives).
    if (auto webview = shell_.webview(request.webview_label)) webview->documents.hold(request.document, std::move(respond));
    return;
  }

  // A web view that is gone has no window: no rule admits it.
  auto webview = shell_.webview(request.webview_label);
  if (!webview || !acl::access_allowed(access_, request.command, webview->window_label, webview->label, origin)) {
    respond(InvokeResponse::error(acl::not_allowed_text(request.command)));
    return;
  }
  // Only an admitted call has its body read: a refused one costs nothing beyond its text.
  if (auto body = take_body(request); !body) {
    respond(InvokeResponse::unreadable_body(std::move(body.error())));
    return;
  }

  auto name = acl::split_command_name(request.command);
  if (!name.is_plugin) {
    // This program defines no application commands (names without a plugin).
    respond(InvokeResponse::error(acl::command_not_found_text(request.command)));
    return;
  }
  const Plugin* plugin = shell_.plugin(name.plugin);
  if (!plugin) {
    respond(InvokeResponse::error(acl::plugin_not_found_text(name.plugin)));
    return;
  }
  auto command = plugin->commands.find(name.command);
  if (command == plugin->commands.end()) {
    respond(InvokeResponse::error(acl::command_not_found_text(name.command)));
    return;
  }
  Invocation invocation{shell_, std::move(webview), std::string(name.command), std::move(request.body),
                        std::move(request.headers), std::move(respond), request.document};
  command->second.run(invocation);
}

void CallHandler::report_wrong_key() {
  // One line per call, but a page cannot flood the log: at most kLines lines a second; the first line of
  // the next second counts the calls left unreported.
  constexpr std::uint64_t kLines = 20;
  auto& [mutex, window_start, lines, unreported] = wrong_key_log_;
  std::uint64_t more = 0;
  {
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start >= std::chrono::seconds(1)) {
      window_start = now;
      lines = 0;
    }
    if (lines >= kLines) {
      ++unreported;
      return;
    }
    ++lines;
    more = std::exchange(unreported, 0);
  }
  if (more == 0) {
    std::fputs("rejected a call whose __SHELL_INVOKE_KEY__ does not match the invoke key of this run\n", stderr);
  } else {
    std::fprintf(stderr,
                 "rejected a call whose __SHELL_INVOKE_KEY__ does not match the invoke key of this run "
                 "(and %llu more not reported)\n",
                 static_cast<unsigned long long>(more));
  }
}

}  // namespace pellanova
