/*
 * Keeps the live documents of a web view together with their tokens, held responders and waiting
 * requests, under one mutex. Documents enter through started and leave through gone, which also
 * drops what belonged to them. Each entry in tokens_ names a document still in documents_, so the
 * two maps must change under the same lock. Callbacks and responders are run or destroyed after
 * unlocking, since they are outside code that might call back in.
 */
#include "runtime/documents.hpp"

#include <algorithm>

namespace pellanova {

void Documents::started(const platform::DocumentInfo& document) {
  // Id 0 means no document in the answers of top_level and for_request, so it is never stored.
  if (document.id == 0) return;
  std::lock_guard lock(mutex_);
  if (auto found = documents_.find(document.id); found != documents_.end()) {
    // A repeated report refreshes the info but keeps the tokens already bound.
    found->second.info = document;
    return;
  }
  documents_.emplace(document.id, Entry{document, {}});
}

bool Documents::gone(platform::DocumentId document) {
  // Locals are destroyed in reverse order, so declaring these before the guard makes the mutex
  // unlock first. Moving them below it would run responder destructors under the lock.
  std::deque<std::pair<platform::DocumentId, Responder>> released;  // released after the lock
  std::deque<Waiting> failed;
  std::lock_guard lock(mutex_);
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->first == document) {
      released.push_back(std::move(*it));
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  auto found = documents_.find(document);
  if (found == documents_.end()) return false;
  if (found->second.info.top_level) failed = std::move(waiting_);
  // Tokens must go with their document, or the at() lookups elsewhere would throw for a token left
  // behind.
  for (const auto& token : found->second.tokens) tokens_.erase(token);
  documents_.erase(found);
  return true;
}

void Documents::hold(platform::DocumentId document, Responder unanswered) {
  std::optional<std::pair<platform::DocumentId, Responder>> released;
  std::lock_guard lock(mutex_);
  if (!documents_.contains(document)) return;  // released at once
  // With eight calls held, a ninth pushes out the first, whichever document that one belongs to.
  if (held_.size() >= kHeldCalls) {
    released = std::move(held_.front());
    held_.pop_front();
  }
  held_.emplace_back(document, std::move(unanswered));
}

std::size_t Documents::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

bool Documents::alive(platform::DocumentId document) const {
  std::lock_guard lock(mutex_);
  return documents_.contains(document);
}

std::optional<platform::DocumentInfo> Documents::find(platform::DocumentId document) const {
  std::lock_guard lock(mutex_);
  auto found = documents_.find(document);
  if (found == documents_.end()) return std::nullopt;
  return found->second.info;
}

platform::DocumentId Documents::top_level() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : documents_) {
    if (entry.info.top_level) return id;
  }
  return 0;
}

std::size_t Documents::size() const {
  std::lock_guard lock(mutex_);
  return documents_.size();
}

void Documents::bind_token(platform::DocumentId document, std::string token) {
  std::vector<std::move_only_function<void()>> resumed;
  {
    std::lock_guard lock(mutex_);
    auto found = documents_.find(document);
    if (found == documents_.end() || token.empty()) return;
    // A token already bound stays with its document (tokens are random: only a page repeating another
    // document's token would clash, and it gains nothing).
    if (tokens_.contains(token) || found->second.tokens.size() >= kTokensPerDocument) return;
    found->second.tokens.push_back(token);
    // Matching requests are collected in queue order while the token is still intact; it is moved
    // into the map only after this loop.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->token == token) {
        resumed.push_back(std::move(it->resume));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    tokens_.emplace(std::move(token), document);
  }
  // The token is bound by now, so a resumed request can look it up, and the mutex is free for it
  // to do so.
  for (auto& resume : resumed) resume();
}

std::optional<platform::DocumentInfo> Documents::token_document(std::string_view token) const {
  std::lock_guard lock(mutex_);
  auto found = tokens_.find(token);
  if (found == tokens_.end()) return std::nullopt;
  return documents_.at(found->second).info;
}

std::uint64_t Documents::wait_for_token(std::string token, std::move_only_function<void()> resume) {
  std::optional<Waiting> failed;  // released after the lock
  std::lock_guard lock(mutex_);
  if (waiting_.size() >= kWaitingRequests) {
    failed = std::move(waiting_.front());
    waiting_.pop_front();
  }
  // Serials start at 1 and are not reused, so a late expire for a request already resumed or
  // dropped finds nothing and returns.
  waiting_.push_back(Waiting{++last_waiting_, std::move(token), std::move(resume)});
  return last_waiting_;
}

void Documents::expire(std::uint64_t serial) {
  std::optional<Waiting> failed;
  std::lock_guard lock(mutex_);
  auto found = std::ranges::find(waiting_, serial, &Waiting::serial);
  if (found == waiting_.end()) return;
  failed = std::move(*found);
  waiting_.erase(found);
}

std::size_t Documents::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

platform::DocumentId Documents::for_request(std::optional<std::string_view> token, std::string_view origin) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = nullptr;
  // An unknown token is treated like a missing one: both fall back to the top-level document,
  // still subject to the origin check below.
  if (auto found = token ? tokens_.find(*token) : tokens_.end(); found != tokens_.end()) {
    entry = &documents_.at(found->second);
  } else {
    for (const auto& [id, candidate] : documents_) {
      if (candidate.info.top_level) entry = &candidate;
    }
  }
  // The Origin header is the engine's word: a token presented from another origin names nothing.
  if (entry == nullptr || entry->info.origin != origin) return 0;
  return entry->info.id;
}

}  // namespace pellanova
