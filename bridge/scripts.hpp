#pragma once
// The scripts installed in every document of a web view, before the document's own scripts, in order:
// 0 web view layer (window.ipc, from the backend), 1 base, 2 invoke initialization (once per run, holds
// the invoke key), 3 metadata, 4 main bridge (pattern, dispatch, core and event parts), 5 path, 6 event,
// 7 drag. The texts live in bridge/scripts/*.js; inserted values are JSON text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellanova {

class Shell;
namespace platform {
class Platform;
}

// Replaces every "__TEMPLATE_<name>__" in `text` with the value given for <name>, in one pass (inserted
// values are never searched again). A placeholder without a value is a programming error.
std::string render_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values);

// The invoke initialization script of a run. `ipc_base` is where the "ipc" scheme is addressed
// (Platform::scheme_base("ipc", https), e.g. "ipc://localhost/" or "http://ipc.localhost/").
// `natives_name` is Platform::bridge_natives_name() (empty: the backend hands the bridge no natives).
std::string render_invoke_initialization_script(const std::string& os_name, const std::string& invoke_key,
                                                const std::string& ipc_base, const std::string& natives_name = {});

// The full ordered list 0..7 for a new web view of the window `window_label`.
std::vector<std::string> bridge_scripts(Shell& shell, const std::string& window_label,
                                        const std::string& webview_label);
// The same from the backend and the run's invoke initialization script.
std::vector<std::string> bridge_scripts(platform::Platform& platform, const std::string& invoke_initialization_script,
                                        const std::string& window_label, const std::string& webview_label);

}  // namespace pellanova
