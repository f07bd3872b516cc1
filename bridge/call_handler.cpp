#include "bridge/call_handler.hpp"

#include <cstdio>

#include "context/application_context.hpp"
#include "runtime/shell.hpp"
#include "window/application_url.hpp"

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
      application_url_(frontend_url(shell.context().configuration)),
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
    const auto& shell_url = page->scheme() == "https" ? shell_https_ : shell_http_;
    origin = acl::classify_origin(*page, application_url_ ? *application_url_ : shell_url, shell_url, schemes_);
  }
  std::lock_guard lock(last_mutex_);
  last_ = Classified{std::string(page_url), version, origin};
  return origin;
}

void CallHandler::handle(InvokeRequest request, Responder respond) {
  auto origin = classify(request.page_url);

  if (!same_key(request.invoke_key, shell_.invoke_key())) {
    std::fputs("rejected a call whose __SHELL_INVOKE_KEY__ does not match the invoke key of this run\n", stderr);
    return;
  }

  // A web view that is gone has no window: no rule admits it.
  auto webview = shell_.webview(request.webview_label);
  if (!webview || !acl::access_allowed(access_, request.command, webview->window_label, webview->label, origin)) {
    respond(InvokeResponse::error(acl::not_allowed_text(request.command)));
    return;
  }

  auto name = acl::split_command_name(request.command);
  if (!name.is_plugin) {
    if (!handle_application_command(request, respond)) {
      respond(InvokeResponse::error(acl::command_not_found_text(request.command)));
    }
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
                        std::move(request.headers), std::move(respond)};
  command->second(invocation);
}

bool CallHandler::handle_application_command(InvokeRequest&, Responder&) { return false; }

}  // namespace pellanova
