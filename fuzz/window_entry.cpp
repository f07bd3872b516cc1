// The window entry's JSON form (the options of the window-creation commands) and its colour forms: any
// JSON value reads to an entry or an error text.
#include "config/window_entry_json.hpp"
#include "fuzz/fuzz.hpp"
#include "support/json_depth.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  const std::string_view text = fuzz::text(data, size);
  if (support::json_depth_error(text)) return 0;
  Json value;
  try {
    value = Json::parse(text);
  } catch (const Json::exception&) {
    return 0;
  }
  auto entry = window_entry_from_json(value);
  if (!entry) fuzz::require(!entry.error().empty(), "a refusal has a text");
  auto color = color_from_json(value);
  if (!color) fuzz::require(!color.error().empty(), "a refusal has a text");
  return 0;
}
