#pragma once
// The main thread's event loop.
#include <chrono>
#include <functional>

namespace pellanova::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs until exit() is called; returns the exit code.
  virtual int run() = 0;
  virtual void exit(int code) = 0;
  // Runs `task` on the main thread. Callable from any thread.
  virtual void post(std::move_only_function<void()> task) = 0;
  // Runs `task` on the main thread after `delay`.
  virtual void post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) = 0;
};

}  // namespace pellanova::platform
