#pragma once
// The close rule of a window, one for every way to ask: the close button (through the window's sink),
// `window|close` and the Close menu item.
#include <string_view>

namespace pellanova {

class Shell;

// Asks window `label` to close: a page listening for the close request keeps the window open;
// otherwise it is destroyed.
void ask_window_to_close(Shell& shell, std::string_view label);

}  // namespace pellanova
