// The fast JSON reader against the general one (nlohmann): for every text the fast reader accepts, the
// general reader gives the same value; texts it declines are left to the general reader. With byte members
// asked for, a member kept as bytes holds exactly the numbers the general reader gives.
#include <array>

#include "fuzz/fuzz.hpp"
#include "support/json_depth.hpp"
#include "support/json_fast.hpp"

namespace {

using pellanova::Json;

// `value` with its byte members (binary values) turned back into arrays of numbers.
void unbytes(Json& value) {
  if (value.is_binary()) {
    Json array = Json::array();
    for (std::uint8_t byte : value.get_binary()) array.push_back(byte);
    value = std::move(array);
    return;
  }
  if (value.is_object()) {
    if (auto it = value.find("rgba"); it != value.end()) unbytes(*it);
    if (auto it = value.find("payload"); it != value.end() && it->is_object()) {
      if (auto inner = it->find("rgba"); inner != it->end()) unbytes(*inner);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  const std::string_view text = fuzz::text(data, size);
  std::optional<Json> general;
  if (!support::json_depth_error(text)) {
    try {
      general = Json::parse(text);
    } catch (const Json::exception&) {
    }
  }
  if (auto fast = support::read_json_fast(text)) {
    fuzz::require(general.has_value(), "the general reader refuses a text the fast one accepts");
    fuzz::require(*fast == *general, "the same value: " + fast->dump() + " != " + general->dump());
  }
  static constexpr std::array<std::string_view, 2> kByteMembers = {"rgba", "payload/rgba"};
  if (auto fast = support::read_json_fast(text, kByteMembers)) {
    fuzz::require(general.has_value(), "the general reader refuses a text the fast one accepts (byte members)");
    unbytes(*fast);
    fuzz::require(*fast == *general, "the same value with byte members: " + fast->dump() + " != " + general->dump());
  }
  return 0;
}
