#pragma once
// Start-up and run: the builder with the run's invoke key, the context built on its own thread, the
// build step (plugins in their fixed order), the loop's ready step (the configured windows, the setup
// hook) and the exit codes: 0 when the last window is gone, 101 for every start-up failure.
#include <functional>
#include <source_location>
#include <string>

#include "runtime/invoke.hpp"
#include "context/application_context.hpp"
#include "platform/platform.hpp"
#include "runtime/shell.hpp"
#include "support/result.hpp"

namespace pellanova::app {

inline constexpr int kExitFailure = 101;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "generated shell context creation";

struct ApplicationBuilder {
  std::string invoke_key;
  std::string invoke_initialization_script;
  // Run once after the configured windows exist.
  std::function<Result<void>(Shell&)> setup_hook = [](Shell&) -> Result<void> { return {}; };
};

// 16 bytes of the OS random source, Z85: 20 characters, new on every call.
std::string draw_invoke_key();

// Draws the run's key and renders the invoke initialization script once.
ApplicationBuilder make_application_builder(platform::Platform& platform);

// Builds the context; runs on the context-creation thread. A support::panic inside is its failure.
using ContextConstructor = std::move_only_function<ApplicationContext()>;

// The build step's plugin registration: path, event, window, webview, app, resources, image, menu,
// then __SHELL_CHANNEL__. The first failing initialisation ends it.
Result<void> register_builtin_plugins(Shell& shell);

// Plugins of a test build, registered after the built-in ones (the program itself has none).
using ExtraPlugins = std::function<Result<void>(Shell&)>;

// Start-up and run on `platform` with `construct` as the context constructor; returns the exit code.
// Fatal reports go to standard error.
int run_with(platform::Platform& platform, ContextConstructor construct, ExtraPlugins extra_plugins = {});

// Writes the main thread's fatal report with `message` to standard error; returns kExitFailure.
int fatal_report(std::string_view message, std::source_location where = std::source_location::current());

// The program's run: the generated context constructor.
int run(platform::Platform& platform);

}  // namespace pellanova::app
