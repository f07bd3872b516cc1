/*
 * Turns values into scripts that run page callbacks, choosing by type and size whether a value is
 * written inline, handed over as raw bytes, or parked for the page to fetch. Delivery has two
 * steps: one builds the script, on whatever thread sends, and the other runs it on the main
 * thread, directly or through the event loop. Parked bodies wait in a mutex-guarded map under a
 * random id until the owning document takes them or is forgotten.
 */
#include "bridge/channel.hpp"

#include <thread>

#include "bridge/answer_script.hpp"
#include "bridge/wire.hpp"
#include "support/json_text.hpp"
#include "runtime/shell.hpp"
#include "support/random.hpp"

namespace pellanova {

// Held through a shared pointer by the store, its channels and each posted delivery, so a channel
// can still send after the store is destroyed. The loop is only a reference and must outlive them
// all.
struct ChannelStore::State {
  platform::EventLoop& loop;
  std::thread::id main_thread;
  mutable std::mutex mutex;
  struct Parked {
    const WebViewRecord* webview;  // identity only
    platform::DocumentId document;
    ChannelBody body;
  };
  std::unordered_map<std::uint32_t, Parked> parked;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  // If the owner's web view has expired, the entry is stored with a null pointer, which no live
  // web view matches in take().
  std::uint32_t park(const PageAddress& owner, ChannelBody body) {
    auto webview = owner.webview.lock();
    std::lock_guard lock(mutex);
    // The id is drawn under the same lock as the insertion, so two threads cannot settle on one
    // id.
    std::uint32_t id = support::random_u32();
    while (parked.contains(id)) id = support::random_u32();
    parked.emplace(id, Parked{webview.get(), owner.document, std::move(body)});
    return id;
  }

  // With value [1,2] and index 3 this gives { message: [1,2], index: 3 }; without an index the
  // callback receives the bare value.
  static std::string message_expression(std::string value, std::optional<std::uint64_t> index) {
    if (!index) return value;
    return "{ message: " + value + ", index: " + std::to_string(*index) + " }";
  }

  // The script that fetches data parked under `data` and hands it to page callback `id`.
  static std::string fetch_script(std::uint32_t data, std::uint32_t id, std::optional<std::uint64_t> index) {
    std::string script = "window.__SHELL_INTERNALS__.invoke('";
    script.append(kChannelFetchCommand).append("', null, { headers: { '").append(kChannelIdHeader).append("': '");
    script.append(std::to_string(data)).append("' } }).then((response) => ");
    // "response" is the name of the arrow function's parameter, so the callback script is built
    // around the fetched body instead of a literal.
    script.append(callback_script(id, message_expression("response", index)));
    script.append(").catch(console.error)");
    return script;
  }

  // The size limits are strict: a body exactly at its limit is no longer inlined. Only the last
  // branch parks, and it does so while the script is being built, before anything has reached the
  // page.
  ChannelDelivery delivery(const PageAddress& to, std::uint32_t id, std::optional<std::uint64_t> index,
                           ChannelBody body) {
    std::string value;
    if (const auto* json = std::get_if<JsonText>(&body); json != nullptr && json->text.size() < kInlineJsonLimit) {
      value = answer_expression(json->text);
    } else if (const auto* bytes = std::get_if<Bytes>(&body); bytes != nullptr && bytes->size() < kInlineBytesLimit) {
      value = array_buffer_expression(*bytes);
    } else if (const auto* array = std::get_if<ByteArray>(&body); array != nullptr && array->bytes.size() < kInlineBytesLimit) {
      value = support::byte_array_json(array->bytes);
    } else if (auto* large = std::get_if<Bytes>(&body); large != nullptr && index) {
      // A channel message's bytes go to the page as they are where the web view can (see deliver_now),
      // else they are parked and fetched. (A one-shot answer keeps the form its route gives it.)
      return {"(bytes) => " + callback_script(id, message_expression("bytes", index)), std::move(*large), id, index};
    } else {
      // Reached by JSON and byte arrays at or above their limits, and by large bytes without an
      // index.
      return {fetch_script(park(to, std::move(body)), id, index), std::nullopt, id, index};
    }
    return {callback_script(id, message_expression(std::move(value), index)), std::nullopt, id, index};
  }

  // Main thread only. The web view and document are checked here and not when the script is built,
  // because a posted delivery may run after either has gone.
  Result<void> deliver_now(const PageAddress& to, ChannelDelivery delivery) {
    auto record = to.webview.lock();
    if (!record || !record->native) return platform::webview_is_gone();
    if (!record->documents.alive(to.document)) return platform::document_is_gone();
    if (delivery.bytes) {
      if (delivery.bytes->size() <= record->native->bytes_evaluation_limit()) {
        return record->native->evaluate_with_bytes(to.document, delivery.script, std::move(*delivery.bytes));
      }
      // The prepared script is a function expecting bytes, useless without them, so it is rebuilt
      // as a fetch from the callback id and index kept in the delivery.
      delivery.script = fetch_script(park(to, std::move(*delivery.bytes)), delivery.callback, delivery.index);
    }
    return record->native->evaluate_script(to.document, delivery.script);
  }

  // Off the main thread, success means only that the task was posted; a later failure is dropped.
  // A main-thread call runs at once, ahead of deliveries still queued, so scripts can run out of
  // index order.
  static Result<void> deliver(const std::shared_ptr<State>& state, const PageAddress& to, ChannelDelivery delivery) {
    if (state->on_main_thread()) return state->deliver_now(to, std::move(delivery));
    state->loop.post([state, to, delivery = std::move(delivery)]() mutable {
      (void)state->deliver_now(to, std::move(delivery));
    });
    return {};
  }
};

ChannelStore::ChannelStore(platform::EventLoop& loop)
    : state_(std::make_shared<State>(loop, std::this_thread::get_id())) {}

bool ChannelStore::on_main_thread() const { return state_->on_main_thread(); }

std::uint32_t ChannelStore::park(const PageAddress& owner, ChannelBody body) {
  return state_->park(owner, std::move(body));
}

std::optional<ChannelBody> ChannelStore::take(std::uint32_t id, const PageAddress& caller) {
  auto webview = caller.webview.lock();
  std::lock_guard lock(state_->mutex);
  auto it = state_->parked.find(id);
  // A caller that is not the owner gets the same empty result as for an unknown id, and the entry
  // stays for its owner.
  if (it == state_->parked.end() || it->second.webview != webview.get() || it->second.document != caller.document) {
    return std::nullopt;
  }
  ChannelBody body = std::move(it->second.body);
  state_->parked.erase(it);
  return body;
}

void ChannelStore::forget_document(const WebViewRecord& webview, platform::DocumentId document) {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->parked, [&](const auto& entry) {
    return entry.second.webview == &webview && entry.second.document == document;
  });
}

std::size_t ChannelStore::parked_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->parked.size();
}

ChannelDelivery ChannelStore::delivery(const PageAddress& to, std::uint32_t id, std::optional<std::uint64_t> index,
                                       ChannelBody body) {
  return state_->delivery(to, id, index, std::move(body));
}

Result<void> ChannelStore::deliver(const PageAddress& to, ChannelDelivery delivery) {
  return State::deliver(state_, to, std::move(delivery));
}

Result<void> ChannelStore::evaluate(const PageAddress& to, std::string script) {
  return State::deliver(state_, to, ChannelDelivery{std::move(script)});
}

PageAddress caller_of(const Invocation& invocation) { return {invocation.webview, invocation.document}; }

Channel::Channel(ChannelStore& store, std::uint32_t id, PageAddress to)
    : state_(store.state_), id_(id), to_(std::move(to)) {}

// The end marker carries the number of sends as its index: after messages 0, 1 and 2 it is 3.
Channel::~Channel() {
  std::string script = callback_script(id_, "{ end: true, index: " + std::to_string(counter_.load()) + " }");
  (void)ChannelStore::State::deliver(state_, to_, ChannelDelivery{std::move(script)});
}

Result<void> Channel::send(ChannelBody body) {
  // The number is taken atomically before delivery, so concurrent senders get distinct indexes,
  // and a failed send still uses one up.
  std::uint64_t index = counter_.fetch_add(1);
  return ChannelStore::State::deliver(state_, to_, state_->delivery(to_, id_, index, std::move(body)));
}

Result<void> Channel::send_json(const Json& value) {
  return send(JsonText{support::json_text(value)});
}

// A missing prefix and an unreadable number both end in the same error, which quotes the text.
Result<std::uint32_t> parse_channel_reference(std::string_view text) {
  if (text.starts_with(kChannelPrefix)) {
    if (auto id = wire::parse_u32(text.substr(kChannelPrefix.size()))) return *id;
  }
  std::string message = "invalid channel value `";
  message.append(text).append("`, expected a string in the `").append(kChannelPrefix).append("ID` format");
  return failure(std::move(message));
}

Result<std::shared_ptr<Channel>> make_channel(const Invocation& invocation, const Json& value) {
  // Checked first because get_ref throws on a value that is not a string.
  if (!value.is_string()) {
    return failure(std::string("invalid type: ") + value.type_name() + ", expected a string");
  }
  auto id = parse_channel_reference(value.get_ref<const std::string&>());
  if (!id) return std::unexpected(id.error());
  return std::make_shared<Channel>(invocation.shell.channels(), *id, caller_of(invocation));
}

Result<std::shared_ptr<Channel>> channel_argument(const Invocation& invocation, std::string_view key) {
  Arguments args = invocation.args();
  auto reference = args.required<std::string>(key);
  if (!reference) return std::unexpected(reference.error());
  auto channel = make_channel(invocation, Json(*reference));
  // make_channel gives only the inner reason, so the key and command are added here; the error
  // from required() is passed on unchanged.
  if (!channel) return failure(args.error(key, channel.error()));
  return channel;
}

// Having no index, large bytes are parked here and never take the raw bytes route.
Result<void> send_one_shot(ChannelStore& store, const PageAddress& to, std::uint32_t callback, ChannelBody body) {
  return store.deliver(to, store.delivery(to, callback, std::nullopt, std::move(body)));
}

// Taking removes the entry, so a second fetch with the same id answers "data not found".
InvokeResponse fetch_parked(ChannelStore& store, const Headers& headers, const PageAddress& caller) {
  auto header = headers.get(kChannelIdHeader);
  std::optional<std::uint32_t> id;
  if (header && wire::is_visible_ascii(*header)) id = wire::parse_u32(*header);
  if (!id) return InvokeResponse::error("missing channel id header");
  auto body = store.take(*id, caller);
  if (!body) return InvokeResponse::error("data not found");
  if (auto* json = std::get_if<JsonText>(&*body)) return {InvokeResponse::JsonText{std::move(json->text)}};
  if (auto* array = std::get_if<ByteArray>(&*body)) return {std::move(*array)};
  return InvokeResponse::ok_bytes(std::move(std::get<Bytes>(*body)));
}

}  // namespace pellanova
