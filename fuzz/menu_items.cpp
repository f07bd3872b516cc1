// Menu item descriptions, through the menu command that reads them: the input is the argument body of
// `plugin:menu|new` (kind, options with nested item descriptions, references [rid, kind] to items),
// sent as a local page's call to a headless shell whose resource tables are emptied after each input.
// Every body gets exactly one answer.
#include <memory>

#include "app/app.hpp"
#include "context/application_context.hpp"
#include "fuzz/fuzz.hpp"
#include "platform/headless/headless.hpp"
#include "bridge/attach.hpp"
#include "runtime/shell.hpp"
#include "window/window.hpp"

namespace {

using namespace pellanova;

struct HeadlessShell {
  ApplicationContext context = make_application_context();
  platform::headless::HeadlessPlatform platform;
  app::ApplicationBuilder builder = app::make_application_builder(platform);
  Shell shell{context, platform, builder.invoke_key, builder.invoke_initialization_script};

  HeadlessShell() {
    attach_bridge(shell);
    fuzz::require(app::register_builtin_plugins(shell).has_value(), "plugins register");
    fuzz::require(create_window(shell, context.configuration.windows.at(0)).has_value(), "main window opens");
    platform.run_until_idle();
  }

  std::optional<platform::SchemeResponse> call(const std::string& encoded_command, std::string_view body) {
    const std::string origin =
        application_url(platform, context.configuration, context.configuration.windows.at(0)).origin();
    return platform.webview("main")->scheme_request(platform::headless::make_scheme_request(
        "POST", platform.scheme_base("ipc", false) + encoded_command,
        {{"Content-Type", "application/json"}, {"Origin", origin}, {"Shell-Callback", "1"}, {"Shell-Error", "2"},
         {"Shell-Invoke-Key", shell.invoke_key()}},
        std::vector<std::uint8_t>(body.begin(), body.end())));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static HeadlessShell headless;
  auto answer = headless.call("plugin%3Amenu%7Cnew", fuzz::text(data, size));
  headless.platform.run_until_idle();
  fuzz::require(answer.has_value(), "the call is answered at once");
  headless.shell.clear_resources();
  return 0;
}
