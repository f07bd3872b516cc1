// The Windows build has no Brotli decoder: Debian has no MinGW-w64 build of it, and this program's asset
// table is empty, so nothing is ever decoded (DESIGN.md, "The Windows backend").
#include "support/brotli.hpp"

namespace pellanova::support {

bool brotli_decoder_available() { return false; }

Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> /*compressed*/) {
  return failure("brotli: no decoder in this build");
}

}  // namespace pellanova::support
