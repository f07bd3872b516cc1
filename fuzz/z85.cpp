// Z85: any bytes (a multiple of four of them) encode to five alphabet characters per four bytes, and
// those characters decode back to the bytes.
#include <vector>

#include "fuzz/fuzz.hpp"
#include "support/z85.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  std::vector<std::uint8_t> bytes(data, data + size - size % 4);
  const std::string encoded = support::z85_encode(bytes);
  fuzz::require(encoded.size() == bytes.size() / 4 * 5, "five characters for four bytes");
  fuzz::require(support::is_z85_text(encoded), "only alphabet characters");
  for (std::size_t block = 0; block < bytes.size() / 4; ++block) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) value = value * 85 + support::z85_alphabet.find(encoded[block * 5 + i]);
    for (std::size_t i = 0; i < 4; ++i) {
      fuzz::require(bytes[block * 4 + i] == ((value >> (8 * (3 - i))) & 0xFF), "decodes back to the bytes");
    }
  }
  support::is_z85_text(fuzz::text(data, size));
  return 0;
}
