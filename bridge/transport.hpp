#pragma once
// The call transport: the HTTP route (requests to the "ipc" scheme) and the message route (text posted
// through window.ipc.postMessage). Both turn a call into an InvokeRequest and hand it, with a responder
// that answers by the route's rules, to the call handling.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/invoke.hpp"
#include "platform/platform.hpp"
#include "support/result.hpp"

namespace pellanova {

class Shell;
class ChannelStore;
struct WebViewRecord;

// Members of a command's arguments ("plugin:image|new") that carry long arrays of byte values (image
// pixels). The body reader keeps them as bytes (a binary JSON value) when they are written plainly; the
// command's byte-array decoding takes that form as it takes an array of numbers, with the same results.
// Every other command, and every other member, sees exactly what the general JSON reader gives. The
// members are those of the command's row in the command table (acl/command_table.hpp).
std::span<const std::string_view> byte_array_members(std::string_view command);
// The same table as JSON text for the page-side sender: {"command": ["member", ...], ...}.
std::string byte_array_members_json();

// The body type in which the page-side sender carries those members as bytes: the JSON text of the
// arguments, in which each such member (top-level, in the order of byte_array_members) holds its byte
// count, then a NUL, then the members' bytes one after another.
inline constexpr std::string_view kBytesJsonType = "application/x-shell-json-bytes";

// The answer type of an array of byte values carried as bytes (a ByteArray answer on the HTTP route): the
// page-side sender turns the bytes into the array of numbers that the command answers.
inline constexpr std::string_view kByteArrayType = "application/x-shell-byte-array";

// Where a route hands a call: the call handling (CallHandler::handle), or a test's stand-in.
using CallSink = std::function<void(InvokeRequest, Responder)>;

// The text a document's bridge posts, followed by its routing token, before its first call (see Documents).
inline constexpr std::string_view kDocumentAnnouncement = "__SHELL_DOCUMENT__:";
// The header that carries that token on the HTTP route.
inline constexpr std::string_view kDocumentHeader = "Shell-Document";

// The most a call may carry: the HTTP route's body, the text of a posted record. A larger call is refused
// with call_too_large_text() before anything of it is read.
inline constexpr std::size_t kCallSizeLimit = platform::kSchemeBodyLimit;
std::string call_too_large_text();

// The path of a URL as the engine gives it (still percent-encoded), with its leading "/".
std::string_view url_path(std::string_view url);

// Reads a POST of the HTTP route into an invoke request, in the specified order of steps; the failure is
// the text of the 500 answer. The web view label is left for the caller to fill in. `document_origin`
// stands for an absent Origin header: the origin the engine reported for the document that the
// request's token names (an engine may leave Origin to its network stack, after the request is seen).
Result<InvokeRequest> read_http_request(platform::SchemeRequest request,
                                        std::optional<std::string_view> document_origin = std::nullopt);

// The HTTP route's answer to an invoke response (status 200, Shell-Response "ok" or "error").
platform::SchemeResponse http_response(InvokeResponse response);
// A text answer (405 and 500) with the CORS headers.
platform::SchemeResponse http_text_response(int status, std::string_view text);

// The message record of the message route, object or array form. Its fields are read at once, its
// payload only once the call is admitted (the request's body reader, which refers to `text`). Fields other
// than the payload may hold at most kRecordFieldLimit bytes of JSON text each.
inline constexpr std::size_t kRecordFieldLimit = 64 * 1024;
struct PostedMessage {
  InvokeRequest request;
  bool custom_protocol_ipc_blocked = false;
};
Result<PostedMessage> read_posted_message(std::string_view text);

// The reply route (where the backend offers it): a message record posted with a reply, answered by a
// reply text that the calling document's bridge reads: "o" and JSON text (the answer), "e" and JSON text
// (the error), or "d" when the answer is delivered another way (a large or byte answer, parked and
// fetched over the HTTP route as a channel message is). Calls whose JSON text is up to this size take
// the route, and answers up to this size travel in the reply.
inline constexpr std::size_t kReplyRouteLimit = 64 * 1024;

// The route logic without the shell's tables. `webview` is null when the receiving web view is gone.
// A request whose document token no document has announced yet waits for the announcement (Documents;
// `loop` ends the wait).
void serve_http(const std::shared_ptr<WebViewRecord>& webview, platform::SchemeRequest request,
                platform::SchemeResponder respond, const CallSink& sink, platform::EventLoop& loop);
void serve_message(ChannelStore& channels, const std::shared_ptr<WebViewRecord>& webview, std::string_view text,
                   const platform::DocumentInfo& source, const CallSink& sink);
void serve_call(ChannelStore& channels, const std::shared_ptr<WebViewRecord>& webview, std::string_view text,
                const platform::DocumentInfo& source, platform::MessageReplier reply, const CallSink& sink);

// Entry points for a web view's scheme requests and posted messages (main thread).
void handle_scheme_request(Shell& shell, const std::string& webview_label, platform::SchemeRequest request,
                           platform::SchemeResponder respond);
void handle_posted_message(Shell& shell, const std::string& webview_label, std::string text,
                           const platform::DocumentInfo& source);
void handle_posted_call(Shell& shell, const std::string& webview_label, std::string_view text,
                        const platform::DocumentInfo& source, platform::MessageReplier reply);

}  // namespace pellanova
