// The process entry on Windows: names the main thread and runs the shell on the Win32 platform.
#include "app/app.hpp"
#include "platform/win32/win32_platform.hpp"
#include "support/thread.hpp"

int main() {
  pellanova::support::set_current_thread_name("main");
  auto platform = pellanova::platform::win32::create_platform();
  if (!platform) return pellanova::app::fatal_report("error while running shell application: " + platform.error());
  return pellanova::app::run(**platform);
}
