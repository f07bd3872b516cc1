// The `event` plugin: pages listen to, stop listening to and emit events through the shell's event hub.
#include "plugins/event_plugin.hpp"

#include <limits>

#include "bridge/events.hpp"
#include "runtime/shell.hpp"
#include "support/json_text.hpp"

namespace pellanova {

namespace {

// An unsigned 32-bit argument (a callback id or an event id).
Result<std::uint32_t> u32_argument(const Arguments& args, std::string_view key) {
  // The value is taken as raw JSON so that the range check happens here and the error can quote
  // exactly what the page sent.
  auto value = args.required<Json>(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_number_integer()) {
    // Integers read from a page's JSON text are unsigned when not negative; built ones may be signed.
    const bool negative = !value->is_number_unsigned() && value->get<std::int64_t>() < 0;
    // The largest accepted value is 4294967295; 4294967296 falls through to the error below, as do
    // negative numbers, fractions and values that are no numbers. Without this bound the cast
    // would cut a larger number down to some other id.
    if (!negative && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    }
  }
  return failure(args.error(key, "invalid value: " + support::json_text(*value) + ", expected u32"));
}

// The name is checked here, before it reaches the event hub, and a bad one is reported as an
// argument error of `event`.
Result<std::string> event_name_argument(const Arguments& args) {
  auto name = args.required<std::string>("event");
  if (!name) return name;
  if (!is_valid_event_name(*name)) return failure(args.error("event", kInvalidEventNameText));
  return name;
}

// from_json knows nothing of the argument it reads, so its error text is tied to `target` here.
Result<EventTarget> target_argument(const Arguments& args) {
  auto value = args.required<Json>("target");
  if (!value) return std::unexpected(std::move(value.error()));
  auto target = EventTarget::from_json(*value);
  if (!target) return failure(args.error("target", target.error()));
  return target;
}

// A missing payload becomes JSON null, so emitting without one is no error.
Result<Json> payload_argument(const Arguments& args) {
  auto payload = args.optional<Json>("payload");
  if (!payload) return std::unexpected(std::move(payload.error()));
  return payload->value_or(Json(nullptr));
}

// Arguments are read in the order event, target, handler, and the first bad one is reported. The
// hub is called only once all three are good, so a refused call registers nothing. The id answered
// is what the page later passes to `unlisten` as `eventId`.
Result<Json> listen(Invocation& call) {
  const auto args = call.args();
  auto event = event_name_argument(args);
  if (!event) return std::unexpected(std::move(event.error()));
  auto target = target_argument(args);
  if (!target) return std::unexpected(std::move(target.error()));
  auto handler = u32_argument(args, "handler");
  if (!handler) return std::unexpected(std::move(handler.error()));
  auto id = call.shell.events().listen(*call.webview, call.document, *event, *target, *handler);
  if (!id) return std::unexpected(std::move(id.error()));
  return Json(*id);
}

Result<Json> unlisten(Invocation& call) {
  const auto args = call.args();
  auto event = event_name_argument(args);
  if (!event) return std::unexpected(std::move(event.error()));
  auto id = u32_argument(args, "eventId");
  if (!id) return std::unexpected(std::move(id.error()));
  // The hub gets the caller's label and document along with the id. Nothing is read back from it,
  // so the page gets null whatever the hub found.
  call.shell.events().unlisten(call.webview->label, call.document, *event, *id);
  return Json(nullptr);
}

// Emission from a page: the event name and payload, to `target` (Any: to everyone).
Result<Json> emit_from_page(Invocation& call, const Arguments& args, const EventTarget& target) {
  auto event = event_name_argument(args);
  if (!event) return std::unexpected(std::move(event.error()));
  auto payload = payload_argument(args);
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (auto sent = call.shell.events().emit_to(target, *event, *payload); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return Json(nullptr);
}

// Shares its whole path with `emit_to`; only the target differs, here everyone.
Result<Json> emit(Invocation& call) { return emit_from_page(call, call.args(), EventTarget::any()); }

// The target is read before the event name, so when both are bad the page hears about the target.
Result<Json> emit_to(Invocation& call) {
  const auto args = call.args();
  auto target = target_argument(args);
  if (!target) return std::unexpected(std::move(target.error()));
  return emit_from_page(call, args, *target);
}

}  // namespace

Plugin make_event_plugin() {
  Plugin plugin{.name = "event"};
  plugin.add({"listen", &listen});
  plugin.add({"unlisten", &unlisten});
  plugin.add({"emit", &emit});
  plugin.add({"emit_to", &emit_to});
  return plugin;
}

}  // namespace pellanova
