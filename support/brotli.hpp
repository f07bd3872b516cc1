#pragma once
// Brotli (RFC 7932) decoding of embedded documents.
#include <cstdint>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace pellanova::support {

// Decodes a complete Brotli stream. Fails on corrupt or truncated input.
Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed);

// False in a build without a decoder (the Windows build: every decode fails there).
bool brotli_decoder_available();

}  // namespace pellanova::support
