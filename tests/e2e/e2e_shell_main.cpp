// The shell as end-to-end tests run it: the real start-up and run on the Linux platform, with the
// application URL of the test build (PELLANOVA_E2E_FRONTEND_URL, a loopback fixture site) in place of
// the production one. Test-only: the product's entry is app/main.cpp.
#include <cstdio>

#include "app/app.hpp"
#include "config/configuration.hpp"
#include "context/application_context.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "support/thread.hpp"

int main() {
  pellanova::support::set_current_thread_name("main");
  auto platform = pellanova::platform::gtk::create_platform();
  if (!platform) {
    std::fputs("cannot open the display\n", stderr);
    return pellanova::app::kExitFailure;
  }
  return pellanova::app::run_with(*platform, [] {
    return pellanova::make_application_context(PELLANOVA_E2E_FRONTEND_URL, pellanova::development_url_text());
  });
}
