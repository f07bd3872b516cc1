// The message route's posted record (object or array form): any text reads to a request or an error text.
#include "bridge/transport.hpp"
#include "fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  auto message = read_posted_message(fuzz::text(data, size));
  if (!message) fuzz::require(!message.error().empty(), "a refusal has a text");
  else if (auto body = take_body(message->request); !body) fuzz::require(!body.error().empty(), "a refusal has a text");
  return 0;
}
