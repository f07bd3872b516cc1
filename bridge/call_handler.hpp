#pragma once
// The call handling every page call goes through, whichever route it came by: classify the page's
// origin, check the invoke key, check access, read the call's body, then dispatch to a built-in plugin (a
// name without a plugin is not found: this program has no application commands). Runs on the main thread,
// one call at a time; the command answers
// through the responder, at once or later from any thread.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "acl/access.hpp"
#include "runtime/invoke.hpp"
#include "support/url/url.hpp"

namespace pellanova {

class Shell;

class CallHandler {
 public:
  explicit CallHandler(Shell& shell);

  // Answers through `respond` exactly once, except for a call with a wrong invoke key: that one is
  // dropped (the responder is discarded unanswered) after one line on standard error.
  void handle(InvokeRequest request, Responder respond);

  // The origin rule (also used for the web view's first page): whether `page_url` is the application's own.
  acl::CallOrigin classify(std::string_view page_url) const;

  // Whether a scheme request's URL is addressed to the "ipc" scheme, in either form the backend gives it
  // (plain or https).
  bool is_ipc_url(std::string_view url) const {
    return url.starts_with(ipc_http_) || url.starts_with(ipc_https_);
  }

  // Extra URI schemes of the application (none in this program).
  acl::SchemeRegistry& schemes() { return schemes_; }

 private:
  // The one line on standard error for a call with a wrong invoke key, rate-limited.
  void report_wrong_key();
  struct WrongKeyLog {
    std::mutex mutex;
    std::chrono::steady_clock::time_point window_start{};
    std::uint64_t lines = 0;
    std::uint64_t unreported = 0;
  };
  WrongKeyLog wrong_key_log_;

  Shell& shell_;
  const acl::AccessTable& access_;
  url::Url shell_http_;                      // the shell's own origin as the backend addresses it
  url::Url shell_https_;                     // the same for pages served over https
  url::Url application_http_;                // the application URL (`application_url`) for each of them
  url::Url application_https_;
  std::string ipc_http_;                     // the "ipc" scheme's base as the backend addresses it
  std::string ipc_https_;
  acl::SchemeRegistry schemes_;

  // The last page classified: a page makes its calls from one URL, which need not be parsed again.
  struct Classified {
    std::string page_url;
    std::uint64_t schemes_version = 0;
    acl::CallOrigin origin;
  };
  mutable std::mutex last_mutex_;
  mutable std::optional<Classified> last_;
};

}  // namespace pellanova
