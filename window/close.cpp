#include "window/close.hpp"

#include "bridge/events.hpp"
#include "runtime/shell.hpp"

namespace pellanova {

void ask_window_to_close(Shell& shell, std::string_view label) {
  // A page listening for the close request keeps the window open; otherwise it goes at once.
  if (!shell.events().request_close(label)) return;
  if (auto record = shell.window(label); record && record->native) record->native->destroy();
}

}  // namespace pellanova
