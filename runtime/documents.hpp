#pragma once
// The documents of one web view as its backend reports them (the top-level document and those of its
// frames), each with the origin the engine gave it and the routing token its bridge announced. What the
// shell keeps for a page belongs to one of these documents and goes with it. Thread-safe.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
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
  // scheme request. A document may announce a few tokens (a backend that cannot tell frames apart
  // reports every frame's announcement as its top-level document's); further ones are ignored.
  void bind_token(platform::DocumentId document, std::string token);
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
  static constexpr std::size_t kTokensPerDocument = 16;
  struct Entry {
    platform::DocumentInfo info;
    std::vector<std::string> tokens;
  };
  mutable std::mutex mutex_;
  std::map<platform::DocumentId, Entry> documents_;
  std::map<std::string, platform::DocumentId, std::less<>> tokens_;
  std::deque<std::pair<platform::DocumentId, Responder>> held_;
};

}  // namespace pellanova
