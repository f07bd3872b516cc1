#include "support/random.hpp"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace pellanova::support {

#if defined(_WIN32)
namespace {
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng from bcryptprimitives.dll, looked up at run time; BCryptGenRandom where it is missing.
bool system_random(std::uint8_t* data, std::size_t size) {
  static const ProcessPrngFn process_prng = [] {
    HMODULE module = LoadLibraryW(L"bcryptprimitives.dll");
    return module ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  if (process_prng) return process_prng(data, size) != FALSE;
  return BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}
}  // namespace
#else
namespace {
bool system_random(std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = getrandom(data, size, 0);
    if (got < 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}
}  // namespace
#endif

void random_bytes(std::span<std::uint8_t> out) {
  if (!system_random(out.data(), out.size())) {
    std::fputs("the operating system's random source failed\n", stderr);
    std::abort();
  }
}

std::uint32_t random_u32() {
  std::uint8_t bytes[4];
  random_bytes(bytes);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace pellanova::support
