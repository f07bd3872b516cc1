// The process entry: names the main thread and runs the shell on the Linux platform.
#include "app/app.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "support/thread.hpp"

int main() {
  pellanova::support::set_current_thread_name("main");
  auto platform = pellanova::platform::gtk::create_platform();
  if (!platform) {
    return pellanova::app::fatal_report("error while running shell application: the display cannot be opened");
  }
  return pellanova::app::run(*platform);
}
