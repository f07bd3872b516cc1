// Accelerator texts of menu items: any text reads to a shortcut or an error text.
#include "fuzz/fuzz.hpp"
#include "plugins/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  auto accelerator = parse_accelerator(fuzz::text(data, size));
  if (accelerator) fuzz::require(!accelerator->key.empty(), "a shortcut has a main key");
  return 0;
}
