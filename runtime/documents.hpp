#pragma once
// The documents of one web view as its backend reports them (the top-level document and those of its
// frames), each with the origin the engine gave it and the routing token its bridge announced. What the
// shell keeps for a page belongs to one of these documents and goes with it. Thread-safe.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/invoke.hpp"
#include "platform/platform.hpp"

namespace pellanova {

class Documents {
 public:
  void started(const platform::DocumentInfo& document);
  // Forgets the document; returns whether it was known.
  bool gone(platform::DocumentId document);
  bool alive(platform::DocumentId document) const;
  std::optional<platform::DocumentInfo> find(platform::DocumentId document) const;
  platform::DocumentId top_level() const;
  std::size_t size() const;

  // The bridge of a document announces a random token over the message route (where the engine names the
  // document); calls over the HTTP route carry it, since engines do not say which document made a
  // scheme request. A document may announce kTokensPerDocument tokens (a backend that cannot tell frames
  // apart reports every frame's announcement as its top-level document's); further ones are ignored.
  // Announcing a token resumes the requests that wait for it (after the lock, in their order).
  static constexpr std::size_t kTokensPerDocument = 16;
  void bind_token(platform::DocumentId document, std::string token);
  // The document that announced `token`, if one did.
  std::optional<platform::DocumentInfo> token_document(std::string_view token) const;

  // An engine may deliver a scheme request before the message that announces its token. Such a request
  // waits here for the announcement: `resume` runs when it comes; the request fails (`resume` is released
  // uncalled, and with it the request's responder) when kTokenWait passes first (`expire`, which the
  // caller schedules with the returned serial), when more than kWaitingRequests wait (the oldest), and
  // when the top-level document goes (a load ends every document of the web view). So a token no
  // document announced never names anything.
  static constexpr std::size_t kWaitingRequests = 8;
  static constexpr std::chrono::milliseconds kTokenWait{2000};
  std::uint64_t wait_for_token(std::string token, std::move_only_function<void()> resume);
  void expire(std::uint64_t serial);
  std::size_t waiting() const;
  // The document that announced `token`, if its origin is `origin` (the request's Origin as the engine
  // sent it); without a token it knows, the top-level document when its origin is `origin` (a document
  // of the same origin could reach that one's state anyway). 0 when none.
  platform::DocumentId for_request(std::optional<std::string_view> token, std::string_view origin) const;

  // A call that gets no answer (a wrong invoke key) keeps its request open without costing anything
  // lasting: its body is gone already, at most kHeldCalls are held per web view (the oldest is released
  // when another comes), and they are released with their document. Releasing a responder unanswered
  // fails the page's request at the network level; it never answers the call.
  static constexpr std::size_t kHeldCalls = 8;
  void hold(platform::DocumentId document, Responder unanswered);
  std::size_t held() const;

 private:
  struct Entry {
    platform::DocumentInfo info;
    std::vector<std::string> tokens;
  };
  mutable std::mutex mutex_;
  std::map<platform::DocumentId, Entry> documents_;
  std::map<std::string, platform::DocumentId, std::less<>> tokens_;
  std::deque<std::pair<platform::DocumentId, Responder>> held_;
  struct Waiting {
    std::uint64_t serial;
    std::string token;
    std::move_only_function<void()> resume;
  };
  std::deque<Waiting> waiting_;
  std::uint64_t last_waiting_ = 0;
};

}  // namespace pellanova
