#include "bridge/transport.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "acl/command_table.hpp"
#include "bridge/answer_script.hpp"
#include "bridge/channel.hpp"
#include "bridge/wire.hpp"
#include "runtime/shell.hpp"
#include "support/ascii.hpp"
#include "support/json_depth.hpp"
#include "support/json_fast.hpp"
#include "support/json_text.hpp"
#include "support/url/url.hpp"

#include "bridge/call_handler.hpp"

namespace pellanova {

namespace {

// The commands of the command table with byte-carrying arguments, by their full name.
struct ByteArrayCommand {
  std::string command;  // "plugin:image|new"
  std::span<const std::string_view> members;
};

const std::vector<ByteArrayCommand>& byte_array_commands() {
  static const std::vector<ByteArrayCommand> built = [] {
    std::vector<ByteArrayCommand> commands;
    for (const acl::CommandRow& row : acl::command_table()) {
      if (row.byte_members.empty()) continue;
      std::string name = "plugin:";
      name.append(row.plugin()).append("|").append(row.command);
      commands.push_back({std::move(name), row.byte_members});
    }
    return commands;
  }();
  return built;
}

}  // namespace

std::span<const std::string_view> byte_array_members(std::string_view command) {
  for (const auto& entry : byte_array_commands()) {
    if (entry.command == command) return entry.members;
  }
  return {};
}

std::string byte_array_members_json() {
  Json table = Json::object();
  for (const auto& entry : byte_array_commands()) {
    Json& members = table[std::string(entry.command)] = Json::array();
    for (std::string_view member : entry.members) members.push_back(std::string(member));
  }
  return support::json_text(table);
}

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

void add_cors(platform::SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
}

bool is_token_char(char c) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         extra.find(c) != std::string_view::npos;
}

// A media type "type/subtype" with optional ";name=value" parameters (value a token or a quoted string).
struct MediaType {
  std::string_view essence;  // as received
  bool has_parameters = false;
  // Exactly `essence` (lower case), without parameters.
  bool is(std::string_view lower) const { return !has_parameters && support::equal_ignoring_ascii_case(essence, lower); }
};

std::optional<MediaType> parse_media_type(std::string_view text) {
  std::size_t i = 0;
  auto token = [&] {
    std::size_t start = i;
    while (i < text.size() && is_token_char(text[i])) ++i;
    return text.substr(start, i - start);
  };
  auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skip_space();
  std::size_t start = i;
  if (token().empty() || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  if (token().empty()) return std::nullopt;
  MediaType media{text.substr(start, i - start), false};
  skip_space();
  while (i < text.size()) {
    if (text[i] != ';') return std::nullopt;
    ++i;
    skip_space();
    if (token().empty() || i >= text.size() || text[i] != '=') return std::nullopt;
    ++i;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) return std::nullopt;
      ++i;
    } else if (token().empty()) {
      return std::nullopt;
    }
    media.has_parameters = true;
    skip_space();
  }
  return media;
}

// The headers the HTTP route reads, each the first of its name (names compare without regard to ASCII
// case, as Headers::get does), found in one pass over the request's headers.
struct RouteHeaders {
  const std::string* content_type = nullptr;
  const std::string* invoke_key = nullptr;
  const std::string* origin = nullptr;
  const std::string* callback = nullptr;
  const std::string* error = nullptr;
};

RouteHeaders find_route_headers(const std::vector<std::pair<std::string, std::string>>& entries) {
  RouteHeaders found;
  // `usual` is the spelling the page-side sender uses, compared first; `lower` decides.
  auto is = [](const std::string& name, std::string_view usual, std::string_view lower) {
    return name == usual || support::equal_ignoring_ascii_case(name, lower);
  };
  for (const auto& [name, value] : entries) {
    const std::string** slot = nullptr;
    switch (name.size()) {
      case 6: slot = is(name, "Origin", "origin") ? &found.origin : nullptr; break;
      case 11: slot = is(name, "Shell-Error", "shell-error") ? &found.error : nullptr; break;
      case 12: slot = is(name, "Content-Type", "content-type") ? &found.content_type : nullptr; break;
      case 14: slot = is(name, "Shell-Callback", "shell-callback") ? &found.callback : nullptr; break;
      case 16: slot = is(name, "Shell-Invoke-Key", "shell-invoke-key") ? &found.invoke_key : nullptr; break;
      default: break;
    }
    if (slot != nullptr && *slot == nullptr) *slot = &value;
  }
  return found;
}

// Reads a required header that must read as a string; the texts name the header as given.
Result<std::string_view> string_header(const std::string* value, std::string_view missing,
                                       std::string_view not_string) {
  if (value == nullptr) return failure(std::string(missing));
  if (!wire::is_visible_ascii(*value)) return failure(std::string(not_string));
  return std::string_view(*value);
}

// A callback or error id header; `label` names it in the texts ("Shell callback").
Result<std::uint32_t> id_header(const std::string* value, std::string_view name, std::string_view label) {
  if (value == nullptr) return failure("missing " + std::string(name) + " header");
  bool text = wire::is_visible_ascii(*value);
  auto id = text ? wire::parse_u32(*value) : std::nullopt;
  if (!id) return failure(std::string(label) + " header value must be a " + (text ? "numeric string" : "string"));
  return *id;
}

// The page URL of an Origin header (its href), or none when it is not an absolute URL. A page makes its
// calls from one origin, so the last one read (on this thread) is not parsed again.
std::optional<std::string> origin_href(std::string_view origin) {
  struct Last {
    std::string origin;
    std::optional<std::string> href;
  };
  thread_local std::optional<Last> last;
  if (!last || last->origin != origin) {
    auto page = url::Url::parse(origin);
    last = Last{std::string(origin), page ? std::optional<std::string>(page->href()) : std::nullopt};
  }
  return last->href;
}

// No JSON text holds a raw NUL, and the general reader takes one for the end of its input.
std::optional<std::string> nul_error(std::string_view text) {
  const auto nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return "invalid JSON text: a NUL character at byte " + std::to_string(nul);
}

// JSON text of a call: the fast reader for plain texts, the general reader (and its error texts) for
// anything else.
Result<Json> read_json_text(std::string_view text, std::span<const std::string_view> byte_members = {}) {
  if (auto fast = support::read_json_fast(text, byte_members)) return std::move(*fast);
  if (auto nul = nul_error(text)) return failure(std::move(*nul));
  // The fast reader declines deep nesting; the general reader's values would be copied and written out
  // by recursion, so a page's text may not nest without end.
  if (auto deep = support::json_depth_error(text)) return failure(std::move(*deep));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return failure(e.what());
  }
}

// The reader's message for a text that does not read as JSON, found without making any value (the depth
// check, then the general reader's own checks): none when the text is JSON.
std::optional<std::string> json_text_error(std::string_view text) {
  if (auto nul = nul_error(text)) return nul;
  if (auto deep = support::json_depth_error(text)) return deep;
  struct Check final : nlohmann::json_sax<Json> {
    std::optional<std::string> error;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
      error = e.what();
      return false;
    }
  } check;
  Json::sax_parse(text.begin(), text.end(), &check);
  return check.error;
}

// Finds the values of an object's or array's members as texts without reading them: a skip over the text
// that follows JSON's grammar as far as finding where each value ends needs (strings, and nesting up to
// the depth limit, without recursion beyond it) and leaves the rest to the reader of each value. Nothing is
// made for what it skips.
class MemberScan {
 public:
  explicit MemberScan(std::string_view text) : text_(text) {}

  // The next non-space character, or NUL at the end.
  char peek() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  bool at_end() { return peek() == '\0' && at_ == text_.size(); }

  // Calls `member(key, value)` with the texts of each member of the object or array that starts here (the
  // key with its quotes; empty for an array's elements); false when the text is not one.
  template <class Member>
  bool members(Member&& member, std::size_t depth = 1) {
    const char open = peek();
    if (open != '{' && open != '[') return false;
    if (depth > support::kJsonDepthLimit) return false;
    const char close = open == '{' ? '}' : ']';
    ++at_;
    if (peek() == close) return ++at_, true;
    for (;;) {
      std::string_view key;
      if (open == '{') {
        if (peek() != '"') return false;
        const std::size_t start = at_;
        if (!skip_string()) return false;
        key = text_.substr(start, at_ - start);
        if (peek() != ':') return false;
        ++at_;
      }
      peek();
      const std::size_t start = at_;
      if (!skip_value(depth)) return false;
      member(key, text_.substr(start, at_ - start));
      const char next = peek();
      ++at_;
      if (next == close) return true;
      if (next != ',') return false;
    }
  }

 private:
  bool skip_string() {  // at '"'
    for (++at_; at_ < text_.size();) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') ++at_;
      else if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return false;
  }
  bool skip_value(std::size_t depth) {
    const char c = peek();
    if (c == '"') return skip_string();
    if (c == '{' || c == '[') return members([](std::string_view, std::string_view) {}, depth + 1);
    for (std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(at_, literal.size()) == literal) return at_ += literal.size(), true;
    }
    return skip_number();
  }
  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool skip_number() {
    auto digits = [&] {
      const std::size_t start = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - start;
    };
    auto next_is = [&](std::string_view set) { return at_ < text_.size() && set.find(text_[at_]) != std::string_view::npos; };
    if (next_is("-")) ++at_;
    if (next_is("0")) ++at_;
    else if (digits() == 0) return false;
    if (next_is(".") && (++at_, digits() == 0)) return false;
    if (next_is("eE")) {
      ++at_;
      if (next_is("+-")) ++at_;
      if (digits() == 0) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A body of kBytesJsonType: the arguments with their byte members as binary values.
Result<Json> read_bytes_json(std::span<const std::uint8_t> body, std::string_view command) {
  const auto* data = reinterpret_cast<const char*>(body.data());
  const std::string_view whole(data, body.size());
  const std::size_t nul = whole.find('\0');
  if (nul == std::string_view::npos) return failure("a body of byte members needs a NUL after its JSON text");
  auto json = read_json_text(whole.substr(0, nul));
  if (!json) return json;
  if (!json->is_object()) return failure("a body of byte members needs a JSON object");
  std::span<const std::uint8_t> rest = body.subspan(nul + 1);
  for (std::string_view name : byte_array_members(command)) {
    auto member = json->find(name);
    if (member == json->end() || !member->is_number_unsigned()) continue;
    const std::uint64_t size = member->get<std::uint64_t>();
    if (size > rest.size()) return failure("the byte member `" + std::string(name) + "` runs past the body");
    *member = Json::binary(Json::binary_t::container_type(rest.begin(), rest.begin() + std::ptrdiff_t(size)));
    rest = rest.subspan(size);
  }
  if (!rest.empty()) return failure("a body of byte members has " + std::to_string(rest.size()) + " bytes left over");
  return json;
}

}  // namespace

std::string_view url_path(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  url.remove_prefix(scheme_end + 3);
  auto start = url.find('/');
  if (start == std::string_view::npos) return "/";
  url.remove_prefix(start);
  return url.substr(0, url.find_first_of("?#"));
}

Result<InvokeRequest> read_http_request(platform::SchemeRequest scheme, std::optional<std::string_view> document_origin) {
  std::string_view path = url_path(scheme.url);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string command = wire::percent_decode_lossy(path);
  const RouteHeaders headers = find_route_headers(scheme.headers);

  std::string_view content_type = kOctetStream;
  std::optional<MediaType> media;
  if (const auto* value = headers.content_type; value && wire::is_visible_ascii(*value)) {
    media = parse_media_type(*value);
    if (!media) return failure("unknown content type");
    content_type = *value;
  }

  auto key = string_header(headers.invoke_key, "missing Shell-Invoke-Key header",
                           "Shell invoke key header value must be a string");
  if (!key) return std::unexpected(key.error());
  std::string invoke_key(*key);

  const std::string stand_in(document_origin.value_or(""));
  auto origin = string_header(headers.origin != nullptr || !document_origin ? headers.origin : &stand_in,
                              "missing Origin header", "Origin header value must be a string");
  if (!origin) return std::unexpected(origin.error());
  auto page_url = origin_href(*origin);
  if (!page_url) return failure("Origin header is not a valid URL");

  auto callback = id_header(headers.callback, "Shell-Callback", "Shell callback");
  if (!callback) return std::unexpected(callback.error());
  auto error = id_header(headers.error, "Shell-Error", "Shell error");
  if (!error) return std::unexpected(error.error());

  if (scheme.body.size() > kCallSizeLimit) return failure(call_too_large_text());
  // A JSON body is read only once the call is admitted.
  InvokeBody body = Json::object();
  BodyReader read_body;
  if (!media || media->is(kOctetStream)) {
    body = std::move(scheme.body);
  } else if (media->is(kJson)) {
    if (!scheme.body.empty()) {
      read_body = [bytes = std::move(scheme.body), members = byte_array_members(command)]() -> Result<InvokeBody> {
        auto json = read_json_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), members);
        if (!json) return std::unexpected(std::move(json.error()));
        return InvokeBody(std::move(*json));
      };
    }
  } else if (media->is(kBytesJsonType)) {
    read_body = [bytes = std::move(scheme.body), command]() -> Result<InvokeBody> {
      auto json = read_bytes_json(bytes, command);
      if (!json) return std::unexpected(std::move(json.error()));
      return InvokeBody(std::move(*json));
    };
  } else {
    return failure("content type " + std::string(content_type) + " is not implemented");
  }
  return InvokeRequest{
      .command = std::move(command),
      .callback = *callback,
      .error = *error,
      .page_url = std::move(*page_url),
      .body = std::move(body),
      .read_body = std::move(read_body),
      .headers = Headers{std::move(scheme.headers)},
      .invoke_key = std::move(invoke_key),
  };
}

platform::SchemeResponse http_text_response(int status, std::string_view text) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers.reserve(3);
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cors(response);
  response.body.assign(text.begin(), text.end());
  return response;
}

std::string call_too_large_text() {
  return "call too large: a call carries at most " + std::to_string(kCallSizeLimit) + " bytes (" +
         std::to_string(kCallSizeLimit >> 20) + " MiB)";
}

platform::SchemeResponse http_response(InvokeResponse answer) {
  if (auto* failed = std::get_if<InvokeResponse::Failure>(&answer.outcome); failed && failed->unreadable) {
    return http_text_response(500, failed->value.is_string() ? failed->value.get_ref<const std::string&>() : "");
  }
  platform::SchemeResponse response;
  response.status = 200;
  response.headers.reserve(4);
  std::string_view content_type = kJson;
  std::string_view outcome = "ok";
  if (auto* json = std::get_if<InvokeResponse::JsonText>(&answer.outcome)) {
    response.body.assign(json->text.begin(), json->text.end());
  } else if (auto* bytes = std::get_if<Bytes>(&answer.outcome)) {
    content_type = kOctetStream;
    response.body = std::move(*bytes);
  } else if (auto* array = std::get_if<ByteArray>(&answer.outcome)) {
    content_type = kByteArrayType;
    response.body = std::move(array->bytes);
  } else {
    std::string text = support::json_text(std::get<InvokeResponse::Failure>(answer.outcome).value);
    response.body.assign(text.begin(), text.end());
    outcome = "error";
  }
  response.headers.emplace_back("Content-Type", std::string(content_type));
  response.headers.emplace_back("Shell-Response", std::string(outcome));
  add_cors(response);
  return response;
}

namespace {

// Readers of the message record's fields; the texts are this reader's own messages.
Result<std::string> string_field(const Json* value, std::string_view name) {
  if (value == nullptr) return failure("missing field `" + std::string(name) + "`");
  if (!value->is_string()) {
    return failure("invalid type: " + std::string(value->type_name()) + " for field `" + std::string(name) +
                   "`, expected a string");
  }
  return value->get<std::string>();
}

Result<std::uint32_t> id_field(const Json* value, std::string_view name) {
  if (value == nullptr) return failure("missing field `" + std::string(name) + "`");
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return failure("invalid value: " + support::json_text(*value) + " for field `" + std::string(name) + "`, expected u32");
  }
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

Result<void> read_options(const Json* options, PostedMessage& message) {
  if (options == nullptr || options->is_null()) return {};
  if (!options->is_object()) {
    return failure("invalid type: " + std::string(options->type_name()) + " for field `options`, expected an object");
  }
  if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
    if (!blocked->is_boolean()) return failure("invalid type: " + std::string(blocked->type_name()) +
                                               " for field `customProtocolIpcBlocked`, expected a boolean");
    message.custom_protocol_ipc_blocked = blocked->get<bool>();
  }
  auto headers = options->find("headers");
  if (headers == options->end() || headers->is_null()) return {};
  if (!headers->is_object()) {
    return failure("invalid type: " + std::string(headers->type_name()) + " for field `headers`, expected an object");
  }
  for (const auto& [name, value] : headers->items()) {
    if (!value.is_string()) {
      return failure("invalid type: " + std::string(value.type_name()) + " for header `" + name + "`, expected a string");
    }
    const auto& text = value.get_ref<const std::string&>();
    if (!wire::is_header_name(name) || !wire::is_header_value(text)) {
      return failure("invalid header `" + name + "` `" + text + "`");
    }
    message.request.headers.entries.emplace_back(name, text);
  }
  return {};
}

}  // namespace

Result<PostedMessage> read_posted_message(std::string_view text) {
  if (text.size() > kCallSizeLimit) return failure(call_too_large_text());
  static constexpr std::string_view names[6] = {"cmd", "callback", "error", "payload", "options", "__SHELL_INVOKE_KEY__"};
  // The texts of the six fields, found without reading any value: the payload is read once the call is
  // admitted, so a refused call costs nothing beyond its text.
  std::optional<std::string_view> texts[6];
  MemberScan scan(text);
  const char open = scan.peek();
  if (open != '{' && open != '[') {
    // Not a record: the reader says what it is (or what is wrong with it).
    auto read = read_json_text(text);
    if (!read) return std::unexpected(read.error());
    return failure("invalid type: " + std::string(read->type_name()) + ", expected a message object");
  }
  std::size_t elements = 0;
  const bool scanned = scan.members([&](std::string_view key, std::string_view value) {
    if (open == '[') {
      if (elements < 6) texts[elements] = value;
      ++elements;
      return;
    }
    // Keys are plain ASCII as the sender writes them; one with escapes is read first (a long one names none of
    // the six).
    std::string decoded;
    std::string_view name = key.substr(1, key.size() - 2);
    if (name.find('\\') != std::string_view::npos) {
      if (key.size() > 256) return;
      auto read = read_json_text(key);
      if (!read || !read->is_string()) return;
      decoded = read->get<std::string>();
      name = decoded;
    }
    for (std::size_t i = 0; i < 6; ++i) {
      if (name == names[i]) texts[i] = value;  // the last of a name counts, as the reader takes it
    }
  });
  if (!scanned || !scan.at_end()) {
    if (auto error = json_text_error(text)) return failure(std::move(*error));
    return failure("invalid message record");
  }
  if (open == '[' && elements != 6) {
    return failure("invalid length " + std::to_string(elements) + ", expected an array of 6 elements");
  }

  // The fields other than the payload, each read on its own.
  Json values[6];
  Json* fields[6] = {};
  for (std::size_t i = 0; i < 6; ++i) {
    if (i == 3 || !texts[i]) continue;
    if (texts[i]->size() > kRecordFieldLimit) {
      return failure("field `" + std::string(names[i]) + "` of a message record holds more than " +
                     std::to_string(kRecordFieldLimit) + " bytes");
    }
    auto read = read_json_text(*texts[i]);
    if (!read) return failure(json_text_error(text).value_or(read.error()));
    values[i] = std::move(*read);
    fields[i] = &values[i];
  }

  PostedMessage message;
  InvokeRequest& request = message.request;
  auto cmd = string_field(fields[0], names[0]);
  if (!cmd) return std::unexpected(cmd.error());
  request.command = std::move(*cmd);
  auto callback = id_field(fields[1], names[1]);
  if (!callback) return std::unexpected(callback.error());
  request.callback = *callback;
  auto error = id_field(fields[2], names[2]);
  if (!error) return std::unexpected(error.error());
  request.error = *error;
  if (!texts[3]) return failure("missing field `payload`");
  // Byte members are kept as bytes for the command that takes them only.
  request.read_body = [payload = *texts[3], members = byte_array_members(request.command)]() -> Result<InvokeBody> {
    auto json = read_json_text(payload, members);
    if (!json) return std::unexpected(std::move(json.error()));
    return InvokeBody(std::move(*json));
  };
  if (auto options = read_options(fields[4], message); !options) return std::unexpected(options.error());
  auto key = string_field(fields[5], names[5]);
  if (!key) return std::unexpected(key.error());
  request.invoke_key = std::move(*key);
  return message;
}

void serve_http(const std::shared_ptr<WebViewRecord>& webview, platform::SchemeRequest scheme,
                platform::SchemeResponder respond, const CallSink& sink, platform::EventLoop& loop) {
  if (scheme.method == "OPTIONS") {
    platform::SchemeResponse response;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors(response);
    return respond(std::move(response));
  }
  if (scheme.method != "POST") return respond(http_text_response(405, "only POST and OPTIONS are allowed"));
  if (!webview || !webview->native) return respond(http_text_response(500, "failed to acquire webview reference"));
  std::optional<std::string> token;
  std::optional<std::string> origin;
  for (const auto& [name, value] : scheme.headers) {
    if (!token && support::equal_ignoring_ascii_case(name, kDocumentHeader)) token = value;
    if (!origin && support::equal_ignoring_ascii_case(name, "origin")) origin = value;
  }
  const auto document = token ? webview->documents.token_document(*token) : std::nullopt;
  if (token && !document) {
    // The message announcing the token may still be on its way: the request waits for it, and is served
    // again when it comes (or fails, see Documents).
    const std::weak_ptr<WebViewRecord> weak = webview;
    const std::uint64_t serial = webview->documents.wait_for_token(
        *token, [weak, scheme = std::move(scheme), respond = std::move(respond), sink, &loop]() mutable {
          serve_http(weak.lock(), std::move(scheme), std::move(respond), sink, loop);
        });
    loop.post_delayed(Documents::kTokenWait, [weak, serial] {
      if (auto record = weak.lock()) record->documents.expire(serial);
    });
    return;
  }
  // Without an Origin header, the origin the engine reported for the token's document decides.
  if (!origin && document) origin = document->origin;
  auto request = read_http_request(std::move(scheme), document ? std::optional<std::string_view>(document->origin)
                                                               : std::nullopt);
  if (!request) return respond(http_text_response(500, request.error()));
  request->webview_label = webview->label;
  request->document = webview->documents.for_request(token, origin.value_or(""));
  sink(std::move(*request), [respond = std::move(respond)](InvokeResponse answer) mutable {
    respond(http_response(std::move(answer)));
  });
}

namespace {

// Answers a message-route call by evaluating script in the posting document (on the main thread).
struct MessageResponder {
  ChannelStore* channels;
  PageAddress webview;
  std::uint32_t callback;
  std::uint32_t error;
  bool channel_allowed;

  void operator()(InvokeResponse answer) {
    if (auto* failed = std::get_if<InvokeResponse::Failure>(&answer.outcome)) {
      (void)channels->evaluate(webview, answer_script(error, support::json_text(failed->value)));
      return;
    }
    Result<void> sent;
    if (auto* json = std::get_if<InvokeResponse::JsonText>(&answer.outcome)) {
      const std::string& text = json->text;
      bool structured = !text.empty() && (text.front() == '{' || text.front() == '[');
      if (structured && channel_allowed) {
        sent = send_one_shot(*channels, webview, callback, JsonText{std::move(json->text)});
      } else {
        sent = channels->evaluate(webview, answer_script(callback, text));
      }
    } else if (auto* array = std::get_if<ByteArray>(&answer.outcome)) {
      if (channel_allowed) {
        sent = send_one_shot(*channels, webview, callback, std::move(*array));
      } else {
        sent = channels->evaluate(webview, answer_script(callback, support::byte_array_json(array->bytes)));
      }
    } else {
      auto& bytes = std::get<Bytes>(answer.outcome);
      if (channel_allowed) {
        sent = send_one_shot(*channels, webview, callback, std::move(bytes));
      } else {
        sent = channels->evaluate(webview, answer_script(callback, support::byte_array_json(bytes)));
      }
    }
    if (!sent) (void)channels->evaluate(webview, answer_script(error, support::json_text(Json(sent.error()))));
  }
};

// Answers a reply-route call in its reply, or, for a large or byte answer, as a channel message that
// the page fetches over the HTTP route (when that route works for the page).
struct ReplyResponder {
  ChannelStore* channels;
  PageAddress webview;
  std::uint32_t callback;
  bool channel_allowed;
  platform::MessageReplier reply;

  void operator()(InvokeResponse answer) {
    if (auto* failed = std::get_if<InvokeResponse::Failure>(&answer.outcome)) {
      return reply("e" + support::json_text(failed->value));
    }
    std::optional<ChannelBody> body;
    if (auto* json = std::get_if<InvokeResponse::JsonText>(&answer.outcome)) {
      if (!channel_allowed || json->text.size() <= kReplyRouteLimit) return reply("o" + json->text);
      body = JsonText{std::move(json->text)};
    } else if (auto* array = std::get_if<ByteArray>(&answer.outcome)) {
      // At most four characters a byte ("255,"), so a short array's text fits in the reply.
      if (!channel_allowed || array->bytes.size() <= kReplyRouteLimit / 4) {
        return reply("o" + support::byte_array_json(array->bytes));
      }
      body = std::move(*array);
    } else {
      auto& bytes = std::get<Bytes>(answer.outcome);
      if (!channel_allowed) return reply("o" + support::byte_array_json(bytes));
      body = std::move(bytes);
    }
    auto sent = send_one_shot(*channels, webview, callback, std::move(*body));
    reply(sent ? std::string("d") : "e" + support::json_text(Json(sent.error())));
  }
};

}  // namespace

void serve_call(ChannelStore& channels, const std::shared_ptr<WebViewRecord>& webview, std::string_view text,
                const platform::DocumentInfo& source, platform::MessageReplier reply, const CallSink& sink) {
  if (!webview || !webview->native || !webview->documents.alive(source.id)) return;
  auto message = read_posted_message(text);
  if (!message) return reply("e" + support::json_text(Json(message.error())));
  InvokeRequest& request = message->request;
  request.page_url = source.origin;
  request.webview_label = webview->label;
  request.document = source.id;
  bool allowed = request.command != kChannelFetchCommand && !message->custom_protocol_ipc_blocked;
  ReplyResponder responder{&channels, PageAddress{webview, source.id}, request.callback, allowed, std::move(reply)};
  sink(std::move(request), std::move(responder));
}

void serve_message(ChannelStore& channels, const std::shared_ptr<WebViewRecord>& webview, std::string_view text,
                   const platform::DocumentInfo& source, const CallSink& sink) {
  if (!webview || !webview->native || !webview->documents.alive(source.id)) return;
  if (text.starts_with(kDocumentAnnouncement)) {
    text.remove_prefix(kDocumentAnnouncement.size());
    if (text.size() >= 16 && text.size() <= 64 && wire::is_visible_ascii(text)) {
      webview->documents.bind_token(source.id, std::string(text));
    }
    return;
  }
  auto message = read_posted_message(text);
  if (!message) {
    (void)webview->native->evaluate_script(source.id, "console.error(" + support::json_text(Json(message.error())) + ")");
    return;
  }
  InvokeRequest& request = message->request;
  request.page_url = source.origin;
  request.webview_label = webview->label;
  request.document = source.id;
  bool allowed = request.command != kChannelFetchCommand && !message->custom_protocol_ipc_blocked;
  MessageResponder responder{&channels, PageAddress{webview, source.id}, request.callback, request.error, allowed};
  sink(std::move(request), std::move(responder));
}

namespace {
// Hands a call to the shell's call handling.
CallSink call_sink(Shell& shell) {
  return [&shell](InvokeRequest call, Responder responder) {
    shell.calls().handle(std::move(call), std::move(responder));
  };
}

}  // namespace

void handle_scheme_request(Shell& shell, const std::string& webview_label, platform::SchemeRequest request,
                           platform::SchemeResponder respond) {
  if (!shell.calls().is_ipc_url(request.url)) {
    // The shell's own scheme serves the asset table, which holds no document in this program.
    platform::SchemeResponse missing;
    missing.status = 404;
    return respond(std::move(missing));
  }
  serve_http(shell.webview(webview_label), std::move(request), std::move(respond), call_sink(shell),
             shell.platform().loop());
}

void handle_posted_call(Shell& shell, const std::string& webview_label, std::string_view text,
                        const platform::DocumentInfo& source, platform::MessageReplier reply) {
  serve_call(shell.channels(), shell.webview(webview_label), text, source, std::move(reply), call_sink(shell));
}

void handle_posted_message(Shell& shell, const std::string& webview_label, std::string text,
                           const platform::DocumentInfo& source) {
  serve_message(shell.channels(), shell.webview(webview_label), text, source, call_sink(shell));
}

}  // namespace pellanova
