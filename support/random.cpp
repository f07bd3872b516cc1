/*
 * Hands out random bytes from the system and ends the process on failure, so a caller never goes
 * on with an unfilled buffer.
 */
#include "support/random.hpp"

#include <cstdio>
#include <cstdlib>

#include "support/os/os.hpp"

namespace pellanova::support {

void random_bytes(std::span<std::uint8_t> out) {
  if (!os::system_random(out.data(), out.size())) {
    std::fputs("the operating system's random source failed\n", stderr);
    std::abort();
  }
}

std::uint32_t random_u32() {
  std::uint8_t bytes[4];
  random_bytes(bytes);
  // The first byte is the least significant: bytes 1, 2, 0, 0 give 513.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace pellanova::support
