#include <windows.h>
#include <bcrypt.h>

#include "support/os/os.hpp"

namespace pellanova::support::os {

namespace {
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
}  // namespace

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

}  // namespace pellanova::support::os
