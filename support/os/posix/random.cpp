/*
 * Fills the buffer from getrandom, calling it again for the remainder whenever it returns fewer
 * bytes than asked.
 */
#include <sys/random.h>

#include "support/os/os.hpp"

namespace pellanova::support::os {

bool system_random(std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = getrandom(data, size, 0);
    if (got < 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace pellanova::support::os
