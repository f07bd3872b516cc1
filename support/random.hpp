#pragma once
// Bytes from the operating system's cryptographic random source.
#include <cstdint>
#include <span>

namespace pellanova::support {

// Fills `out`; aborts the process if the system source fails (it cannot on supported systems).
void random_bytes(std::span<std::uint8_t> out);
std::uint32_t random_u32();

}  // namespace pellanova::support
