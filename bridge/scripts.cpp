/*
 * Builds the list of JavaScript texts a new web view is given, from embedded templates and values
 * known at run time. Values are first turned into JSON text, then render_template puts them in
 * place of the placeholders. The invoke initialization script is rendered separately and passed in
 * ready-made, while the metadata, main bridge and path scripts are rendered on each call of
 * bridge_scripts.
 */
#include "bridge/scripts.hpp"

#include <cassert>

#include "bridge/channel.hpp"
#include "bridge/embedded_scripts.hpp"
#include "bridge/transport.hpp"
#include "runtime/shell.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace pellanova {

namespace {

// Quotes and escapes the text, so a label holding a quote mark stays one string literal in the
// script instead of ending it early.
std::string json_string(std::string_view text) { return support::json_text(Json(std::string(text))); }

// The main bridge script: its four parts in one function scope.
std::string main_bridge_script(const std::string& scheme_prefix, const std::string& scheme_suffix) {
  std::string body = "(function () {\n";
  for (std::string_view part : {scripts::pattern_part(), scripts::dispatch_part(), scripts::core_part(),
                                 scripts::event_part()}) {
    // The newline keeps a line comment at the end of one part from swallowing the start of the
    // next.
    body.append(part).push_back('\n');
  }
  body.append("})();\n");
  return render_template(body, {{"pattern", R"({"pattern":"brownfield"})"},
                                {"scheme_prefix", json_string(scheme_prefix)},
                                {"scheme_suffix", json_string(scheme_suffix)}});
}

}  // namespace

std::string render_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values) {
  static constexpr std::string_view open = "__TEMPLATE_";
  std::string out;
  out.reserve(text.size() + 256);
  // Everything before `at` is already handled. With "a__TEMPLATE_x__b", start is 1, name_start 12
  // and end 13, so "a" and the value of x are appended, `at` becomes 15, and the tail "b" is
  // copied after the loop.
  std::size_t at = 0;
  while (true) {
    std::size_t start = text.find(open, at);
    if (start == std::string_view::npos) break;
    std::size_t name_start = start + open.size();
    // The first double underscore ends the name, so names may hold single underscores, as
    // scheme_prefix does, but not double ones.
    std::size_t end = text.find("__", name_start);
    assert(end != std::string_view::npos && "unterminated placeholder");
    std::string_view name = text.substr(name_start, end - name_start);
    const std::string* value = nullptr;
    for (const auto& [key, inserted] : values) {
      // The search runs on after a match, so the last of duplicate keys wins.
      if (key == name) value = &inserted;
    }
    assert(value != nullptr && "placeholder without a value");
    out.append(text.substr(at, start - at));
    if (value != nullptr) out.append(*value);
    at = end + 2;
  }
  out.append(text.substr(at));
  return out;
}

std::string render_invoke_initialization_script(const std::string& os_name, const std::string& invoke_key,
                                                const std::string& ipc_base, const std::string& natives_name) {
  // An empty natives_name becomes a bare null, not an empty string literal. The byte member table
  // and reply limit come from the same sources the native side uses, so both ends agree on them.
  return render_template(scripts::invoke_initialization(),
                         {{"natives_name", natives_name.empty() ? std::string("null") : json_string(natives_name)},
                          {"invoke_key", json_string(invoke_key)},
                          {"os_name", json_string(os_name)},
                          {"fetch_channel_data_command", json_string(kChannelFetchCommand)},
                          {"ipc_base", json_string(ipc_base)},
                          {"byte_array_members", byte_array_members_json()},
                          {"bytes_json_type", json_string(kBytesJsonType)},
                          {"byte_array_type", json_string(kByteArrayType)},
                          {"reply_route_limit", std::to_string(kReplyRouteLimit)}});
}

std::vector<std::string> bridge_scripts(Shell& shell, const std::string& window_label,
                                        const std::string& webview_label) {
  return bridge_scripts(shell.platform(), shell.invoke_initialization_script(), window_label, webview_label);
}

std::vector<std::string> bridge_scripts(platform::Platform& platform, const std::string& invoke_initialization_script,
                                        const std::string& window_label, const std::string& webview_label) {
  // convertFileSrc puts the protocol name between the two halves of the backend's address form.
  static constexpr std::string_view marker = "pellanovaprotocol";
  std::string base = platform.scheme_base(std::string(marker), false);
  std::size_t at = base.find(marker);
  assert(at != std::string::npos);
  std::string prefix = base.substr(0, at), suffix = base.substr(at + marker.size());

  std::vector<std::string> scripts;
  scripts.reserve(8);
  scripts.push_back(platform.webview_layer_script());
  scripts.emplace_back(scripts::base());
  scripts.push_back(invoke_initialization_script);
  scripts.push_back(render_template(scripts::metadata(), {{"window_label", json_string(window_label)},
                                                                  {"webview_label", json_string(webview_label)}}));
  scripts.push_back(main_bridge_script(prefix, suffix));
  // The function wrapper keeps the path script's declarations out of the page's global scope.
  scripts.push_back("(function () {\n" +
                    render_template(scripts::path(), {{"sep", json_string(platform.path_separator())},
                                                              {"delimiter", json_string(platform.path_delimiter())}}) +
                    "})();\n");
  scripts.emplace_back(scripts::event());
  scripts.emplace_back(scripts::drag());
  return scripts;
}

}  // namespace pellanova
