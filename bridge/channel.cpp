#include "bridge/channel.hpp"

#include <thread>

#include "bridge/answer_script.hpp"
#include "bridge/wire.hpp"
#include "support/json_text.hpp"
#include "runtime/shell.hpp"

namespace pellanova {

struct ChannelStore::State {
  platform::EventLoop& loop;
  std::thread::id main_thread;
  mutable std::mutex mutex;
  std::unordered_map<std::uint32_t, ChannelBody> parked;
  std::atomic<std::uint32_t> next_id{0};

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  std::uint32_t park(ChannelBody body) {
    std::uint32_t id = next_id.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex);
    parked.insert_or_assign(id, std::move(body));
    return id;
  }

  std::string delivery_script(std::uint32_t id, std::optional<std::uint64_t> index, ChannelBody body) {
    std::string value;
    if (const auto* json = std::get_if<JsonText>(&body); json != nullptr && json->text.size() < kInlineJsonLimit) {
      value = json->text;
    } else if (const auto* bytes = std::get_if<Bytes>(&body); bytes != nullptr && bytes->size() < kInlineBytesLimit) {
      value = array_buffer_expression(*bytes);
    } else {
      std::uint32_t data = park(std::move(body));
      std::string script = "window.__SHELL_INTERNALS__.invoke('";
      script.append(kChannelFetchCommand).append("', null, { headers: { '").append(kChannelIdHeader).append("': '");
      script.append(std::to_string(data)).append("' } }).then((response) => ");
      script.append(callback_script(id, index ? "{ message: response, index: " + std::to_string(*index) + " }"
                                              : std::string("response")));
      script.append(").catch(console.error)");
      return script;
    }
    if (!index) return callback_script(id, value);
    return callback_script(id, "{ message: " + value + ", index: " + std::to_string(*index) + " }");
  }

  static Result<void> evaluate_now(const std::weak_ptr<WebViewRecord>& webview, const std::string& script) {
    auto record = webview.lock();
    if (!record || !record->native) return failure("the webview is gone");
    return record->native->evaluate_script(script);
  }

  Result<void> evaluate(const std::weak_ptr<WebViewRecord>& webview, std::string script) {
    if (on_main_thread()) return evaluate_now(webview, script);
    loop.post([webview, script = std::move(script)] { (void)evaluate_now(webview, script); });
    return {};
  }
};

ChannelStore::ChannelStore(platform::EventLoop& loop)
    : state_(std::make_shared<State>(loop, std::this_thread::get_id())) {}

bool ChannelStore::on_main_thread() const { return state_->on_main_thread(); }

std::uint32_t ChannelStore::park(ChannelBody body) { return state_->park(std::move(body)); }

std::optional<ChannelBody> ChannelStore::take(std::uint32_t id) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->parked.find(id);
  if (it == state_->parked.end()) return std::nullopt;
  ChannelBody body = std::move(it->second);
  state_->parked.erase(it);
  return body;
}

std::size_t ChannelStore::parked_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->parked.size();
}

std::string ChannelStore::delivery_script(std::uint32_t id, std::optional<std::uint64_t> index, ChannelBody body) {
  return state_->delivery_script(id, index, std::move(body));
}

Result<void> ChannelStore::evaluate(const std::weak_ptr<WebViewRecord>& webview, std::string script) {
  return state_->evaluate(webview, std::move(script));
}

Channel::Channel(ChannelStore& store, std::uint32_t id, std::weak_ptr<WebViewRecord> webview)
    : state_(store.state_), id_(id), webview_(std::move(webview)) {}

Channel::~Channel() {
  std::string script = callback_script(id_, "{ end: true, index: " + std::to_string(counter_.load()) + " }");
  (void)state_->evaluate(webview_, std::move(script));
}

Result<void> Channel::send(ChannelBody body) {
  std::uint64_t index = counter_.fetch_add(1);
  return state_->evaluate(webview_, state_->delivery_script(id_, index, std::move(body)));
}

Result<void> Channel::send_json(const Json& value) {
  return send(JsonText{support::json_text(value)});
}

Result<std::uint32_t> parse_channel_reference(std::string_view text) {
  if (text.starts_with(kChannelPrefix)) {
    if (auto id = wire::parse_u32(text.substr(kChannelPrefix.size()))) return *id;
  }
  std::string message = "invalid channel value `";
  message.append(text).append("`, expected a string in the `").append(kChannelPrefix).append("ID` format");
  return failure(std::move(message));
}

Result<std::shared_ptr<Channel>> make_channel(Shell& shell, const std::shared_ptr<WebViewRecord>& webview,
                                              const Json& value) {
  if (!value.is_string()) {
    return failure(std::string("invalid type: ") + value.type_name() + ", expected a string");
  }
  auto id = parse_channel_reference(value.get_ref<const std::string&>());
  if (!id) return std::unexpected(id.error());
  return std::make_shared<Channel>(shell.channels(), *id, webview);
}

Result<std::shared_ptr<Channel>> channel_argument(const Invocation& invocation, std::string_view key) {
  Arguments args = invocation.args();
  auto reference = args.required<std::string>(key);
  if (!reference) return std::unexpected(reference.error());
  auto channel = make_channel(invocation.shell, invocation.webview, Json(*reference));
  if (!channel) return failure(args.error(key, channel.error()));
  return channel;
}

Result<void> send_one_shot(ChannelStore& store, const std::weak_ptr<WebViewRecord>& webview, std::uint32_t callback,
                           ChannelBody body) {
  return store.evaluate(webview, store.delivery_script(callback, std::nullopt, std::move(body)));
}

InvokeResponse fetch_parked(ChannelStore& store, const Headers& headers) {
  auto header = headers.get(kChannelIdHeader);
  std::optional<std::uint32_t> id;
  if (header && wire::is_visible_ascii(*header)) id = wire::parse_u32(*header);
  if (!id) return InvokeResponse::error("missing channel id header");
  auto body = store.take(*id);
  if (!body) return InvokeResponse::error("data not found");
  if (auto* json = std::get_if<JsonText>(&*body)) return {InvokeResponse::JsonText{std::move(json->text)}};
  return InvokeResponse::ok_bytes(std::move(std::get<Bytes>(*body)));
}

Plugin make_channel_plugin() {
  Plugin plugin;
  plugin.name = std::string(kChannelPluginName);
  plugin.commands.emplace("fetch", [](Invocation& invocation) {
    invocation.respond(fetch_parked(invocation.shell.channels(), invocation.headers));
  });
  return plugin;
}

}  // namespace pellanova
