#pragma once
#include "runtime/plugin.hpp"

namespace pellanova {

// The `event` plugin: listen, unlisten, emit, emit_to.
Plugin make_event_plugin();

}  // namespace pellanova
