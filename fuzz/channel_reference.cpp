// Channel references ("__CHANNEL__:ID"): a reference that reads names an id whose own reference reads
// to the same id.
#include "bridge/channel.hpp"
#include "fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  auto id = parse_channel_reference(fuzz::text(data, size));
  if (!id) return 0;
  auto again = parse_channel_reference("__CHANNEL__:" + std::to_string(*id));
  fuzz::require(again && *again == *id, "the id's own reference reads back");
  return 0;
}
