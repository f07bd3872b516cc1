// The HTTP route's request reading. Input: "METHOD\nPATH\n" then header lines "Name: value" up to an
// empty line, then the body.
#include "bridge/transport.hpp"
#include "fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellanova;
  platform::SchemeRequest request;
  auto [method, rest] = fuzz::split(fuzz::text(data, size));
  auto [path, headers] = fuzz::split(rest);
  request.method = method;
  request.url = "ipc://localhost" + std::string(path);
  // Each pass cuts one line off `headers`, and the empty line is cut off too before the loop ends,
  // so what remains is the body. With "A: b\n\nxyz" the passes leave "\nxyz" and then "xyz".
  while (!headers.empty()) {
    auto [line, more] = fuzz::split(headers);
    headers = more;
    if (line.empty()) break;
    auto [name, value] = fuzz::split(line, ':');
    // Only one space after the colon goes; a line with no colon becomes a header with an empty
    // value.
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(name, value);
  }
  request.body.assign(headers.begin(), headers.end());
  auto read = read_http_request(std::move(request));
  if (read) {
    if (auto body = take_body(*read); !body) fuzz::require(!body.error().empty(), "a refusal has a text");
  } else {
    auto answer = http_text_response(500, read.error());
    fuzz::require(answer.status == 500, "a refusal answers 500");
  }
  return 0;
}
