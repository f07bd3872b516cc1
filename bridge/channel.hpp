#pragma once
// Channels: a page passes "__CHANNEL__:<id>" (a callback id of its registry) and the native side sends any
// number of messages to it. Small messages travel inside an evaluated script; large binary messages are
// handed to a script function as an ArrayBuffer where the web view can (`WebView::evaluate_with_bytes`);
// the other large ones (and large one-shot answers) are parked in the run-wide parked data table and the
// page fetches them with the channel fetch command.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "acl/access.hpp"
#include "runtime/invoke.hpp"
#include "platform/platform.hpp"
#include "runtime/plugin.hpp"
#include "support/result.hpp"

namespace pellanova {

struct WebViewRecord;

// Where a delivery goes: one document of one web view. A delivery to a document that is gone is dropped.
struct PageAddress {
  std::weak_ptr<WebViewRecord> webview;
  platform::DocumentId document = 0;
};
// The document that made a call.
PageAddress caller_of(const Invocation& invocation);

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelPluginName = "__SHELL_CHANNEL__";
// The fetch command, named where the access check gives it its rule.
inline constexpr std::string_view kChannelFetchCommand = acl::channel_fetch_command;
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";
// Bodies below these sizes are inlined in the delivery script; larger ones are parked.
inline constexpr std::size_t kInlineJsonLimit = 8192;
inline constexpr std::size_t kInlineBytesLimit = 1024;

// A message body: JSON text (inserted into scripts unchanged, never re-serialised), raw bytes, or bytes
// that the page receives as an array of numbers.
struct JsonText {
  std::string text;
};
using ChannelBody = std::variant<JsonText, Bytes, ByteArray>;

// What delivers a message to a page callback: a script; or, for large bytes, the script of a function
// that hands them (as an ArrayBuffer) to the callback, with the bytes, parked and fetched instead when the
// web view cannot take them that way.
struct ChannelDelivery {
  std::string script;
  std::optional<Bytes> bytes;
  std::uint32_t callback = 0;
  std::optional<std::uint64_t> index;
};

// The run-wide parked data table, and the hand-over of delivery scripts to the main thread. A parked body
// belongs to the document it was parked for: its id is random, only that document can fetch it, and it
// is dropped when that document goes. Construct the store on the main thread.
class ChannelStore {
 public:
  explicit ChannelStore(platform::EventLoop& loop);

  // Parks `body` for `owner` under a fresh random data id.
  std::uint32_t park(const PageAddress& owner, ChannelBody body);
  // Removes and returns the body parked under `id`, when `caller` is the document it was parked for.
  std::optional<ChannelBody> take(std::uint32_t id, const PageAddress& caller);
  // Drops what was parked for a document that is gone.
  void forget_document(const WebViewRecord& webview, platform::DocumentId document);
  std::size_t parked_count() const;

  // What delivers `body` to page callback `id`: inlined when small, else handed over as bytes or parked
  // and fetched. With an index the value is the channel message { message, index }; without one it is
  // the bare value (one-shot answer channels).
  ChannelDelivery delivery(const PageAddress& to, std::uint32_t id, std::optional<std::uint64_t> index,
                           ChannelBody body);

  // Hands a delivery (or `script`) to the document: at once on the main thread (the failure is returned),
  // otherwise posted to the main thread (a document gone by then is ignored).
  Result<void> deliver(const PageAddress& to, ChannelDelivery delivery);
  Result<void> evaluate(const PageAddress& to, std::string script);
  bool on_main_thread() const;

  // The state shared with channels, which may outlive the store at exit.
  struct State;

 private:
  std::shared_ptr<State> state_;
  friend class Channel;
};

// A channel passed as a command argument. Shared: the end message { end: true, index } is sent once, when
// the last holder releases it. Sends may happen on any thread.
class Channel {
 public:
  Channel(ChannelStore& store, std::uint32_t id, PageAddress to);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::uint32_t id() const { return id_; }
  // Sends one message; fails only when the script cannot be handed to the web view.
  Result<void> send(ChannelBody body);
  Result<void> send_json(const Json& value);
  // Messages sent so far.
  std::uint64_t sent() const { return counter_.load(); }

 private:
  std::shared_ptr<ChannelStore::State> state_;
  std::uint32_t id_;
  PageAddress to_;
  std::atomic<std::uint64_t> counter_{0};
};

// Reads a channel reference. The failure text is the whole "invalid channel value `{}`, expected a string in
// the `__CHANNEL__:ID` format" message.
Result<std::uint32_t> parse_channel_reference(std::string_view text);

// A channel from a JSON value (a reference string) to the calling document. Failures are the reader's
// message for a non-string, or the invalid channel value text.
Result<std::shared_ptr<Channel>> make_channel(const Invocation& invocation, const Json& value);
// The command argument `key` as a channel; failures are wrapped in the argument error.
Result<std::shared_ptr<Channel>> channel_argument(const Invocation& invocation, std::string_view key);

// Sends a whole answer over a one-shot channel whose id is the call's callback id (no index, no end).
Result<void> send_one_shot(ChannelStore& store, const PageAddress& to, std::uint32_t callback, ChannelBody body);

// The fetch command's rule: the body parked for `caller` under the `Shell-Channel-Id` header, removed from
// the table ("data not found" for another document's body).
InvokeResponse fetch_parked(ChannelStore& store, const Headers& headers, const PageAddress& caller);

}  // namespace pellanova
