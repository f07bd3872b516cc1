/*
 * Builds the event hub, the channel store and the call handler and hands their ownership to the
 * shell. The hub's callbacks keep references to the shell and its loop, so both must outlive any
 * use of the hub.
 */
#include "bridge/attach.hpp"

#include <memory>
#include <thread>

#include "bridge/call_handler.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "runtime/shell.hpp"

namespace pellanova {

void attach_bridge(Shell& shell) {
  platform::EventLoop& loop = shell.platform().loop();
  auto events = std::make_shared<EventHub>(
      [&shell] { return shell.webviews(); },
      EventHub::MainThread{[main = std::this_thread::get_id()] { return std::this_thread::get_id() == main; },
                           [&loop](std::move_only_function<void()> task) { loop.post(std::move(task)); }});
  auto channels = std::make_shared<ChannelStore>(loop);
  auto calls = std::make_shared<CallHandler>(shell);
  shell.attach({std::move(events), std::move(channels), std::move(calls)});
}

}  // namespace pellanova
