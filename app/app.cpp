/*
 * Carries the program from a platform to the exit code of its event loop. run_with makes the key
 * and script first, then the context, then the shell that needs all of them. The bridge and the
 * plugins follow, and setup is posted to the loop before it runs. Errors ahead of the loop return
 * at once, while a setup error is kept in a local and reported after the loop has ended.
 */
#include "app/app.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <source_location>

#include "app/plugins.hpp"
#include "plugins/menu_plugin.hpp"
#include "support/random.hpp"
#include "support/thread.hpp"
#include "support/z85.hpp"
#include "window/window.hpp"
#include "bridge/attach.hpp"
#include "bridge/scripts.hpp"

namespace pellanova::app {
namespace {

// The loop's first ready event: every window entry marked for creation, in order, then the setup hook.
Result<void> setup(Shell& shell, ApplicationBuilder& builder) {
  for (const auto& entry : shell.context().configuration.windows) {
    if (!entry.create) continue;
    // The first window that fails ends setup, so later entries are not opened and the hook does
    // not run.
    if (auto created = open_window(shell, entry); !created) return std::unexpected(created.error());
  }
  shell.context().assets.setup();
  // The hook is moved out of the builder, and an empty one counts as success.
  auto hook = std::move(builder.setup_hook);
  if (hook) return hook(shell);
  return {};
}

}  // namespace

Result<void> register_builtin_plugins(Shell& shell) {
  std::vector<Plugin> plugins = core_plugins();
  // The check reads names and commands, so it must precede the loop that moves the plugins away. A
  // mismatch leaves none of them registered.
  if (auto checked = check_command_table(plugins); !checked) return checked;
  for (auto& plugin : plugins) {
    if (auto registered = shell.register_plugin(std::move(plugin)); !registered) return registered;
  }
  // The shell's shared values (the channel data queue among them) live in the shell itself.
  return shell.register_plugin(channel_plugin());
}

int fatal_report(std::string_view message, std::source_location where) {
  const std::string report = support::panic_report(support::current_thread_name(), message, where);
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
  return kExitFailure;
}

std::string draw_invoke_key() {
  // Z85 turns 4 bytes into 5 characters, so the length must stay a multiple of 4: 16 / 4 * 5 = 20.
  std::array<std::uint8_t, 16> bytes{};
  support::random_bytes(bytes);
  return support::z85_encode(bytes);
}

ApplicationBuilder make_application_builder(platform::Platform& platform) {
  ApplicationBuilder builder;
  builder.invoke_key = draw_invoke_key();
  // The script carries the same key that the shell is later given, so the key must be drawn first.
  builder.invoke_initialization_script =
      render_invoke_initialization_script(platform.os_name(), builder.invoke_key, platform.scheme_base("ipc", false),
                                          platform.bridge_natives_name());
  return builder;
}

int run_with(platform::Platform& platform, ContextConstructor construct, ExtraPlugins extra_plugins) {
  ApplicationBuilder builder = make_application_builder(platform);

  // The context is built on its own thread with a large stack and handed over by the join.
  std::optional<ApplicationContext> context;
  // The thread writes to this function's locals by reference, so nothing may read context before
  // the join.
  auto thread = support::start_thread(kContextThreadName, kContextThreadStack,
                                      [&context, &construct] { context.emplace(construct()); });
  if (!thread) return fatal_report("unable to create thread with 8MiB stack: " + thread.error());
  if (!thread->join() || !context) {
    std::fputs("the generated Shell Context panicked during creation\n", stderr);
    std::fflush(stderr);
    return kExitFailure;
  }

  Shell shell(*context, platform, builder.invoke_key, builder.invoke_initialization_script);
  attach_bridge(shell);
  if (auto built = register_builtin_plugins(shell); !built) return fatal_report("error while running shell application: " + built.error());
  if (extra_plugins) {
    if (auto added = extra_plugins(shell); !added) return fatal_report("error while running shell application: " + added.error());
  }

  std::optional<std::string> setup_error;
  // The references captured here stay valid because run() is called, and returns, within this
  // function.
  platform.loop().post([&] {
    if (auto done = setup(shell, builder); !done) {
      setup_error = done.error();
      platform.loop().exit(kExitFailure);
    }
  });
  const int code = platform.loop().run();
  if (setup_error) return fatal_report("Failed to setup app: " + *setup_error);

  shell.clear_resources();
  std::fflush(stdout);
  return code;
}

int run(platform::Platform& platform) { return run_with(platform, [] { return make_application_context(); }); }

}  // namespace pellanova::app
