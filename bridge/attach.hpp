#pragma once
// Gives a new shell the bridge's run-wide tables: the event hub, the channel store and the call handler.
namespace pellanova {

class Shell;

// Called once, right after the shell is constructed and before anything uses it.
void attach_bridge(Shell& shell);

}  // namespace pellanova
