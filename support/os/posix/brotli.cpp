/*
 * Decompresses a whole Brotli stream held in memory into a growing vector, calling the streaming
 * decoder until it reports success, an error or missing input.
 */
#include "support/brotli.hpp"

#include <brotli/decode.h>

#include <memory>
#include <string>

namespace pellanova::support {

bool brotli_decoder_available() { return true; }

Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return failure("brotli: out of memory");
  std::vector<std::uint8_t> out;
  out.reserve(compressed.size() < 64 ? 64 : compressed.size());
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  for (;;) {
    // Each round offers the decoder all the spare capacity, so a full buffer has to grow first or
    // the round could write nothing.
    if (out.size() == out.capacity()) out.reserve(out.capacity() * 2);
    const std::size_t used = out.size();
    out.resize(out.capacity());
    std::size_t available_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out now holds the unwritten part: 64 bytes offered with 10 left over keeps 54.
    out.resize(out.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return failure("brotli: trailing bytes after the stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // All the input was offered from the start, so a request for more means the stream is cut
      // short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return failure("brotli: truncated stream");
      case BROTLI_DECODER_RESULT_ERROR:
        return failure(std::string("brotli: ") +
                       BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace pellanova::support
