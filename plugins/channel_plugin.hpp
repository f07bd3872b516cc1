#pragma once
#include "runtime/plugin.hpp"

namespace pellanova {

// The plugin "__SHELL_CHANNEL__" with its only command `fetch`: a page takes a channel message parked
// for it (bridge/channel.hpp).
Plugin make_channel_plugin();

}  // namespace pellanova
