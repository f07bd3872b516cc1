#pragma once
// The shell's task pool: a multi-threaded worker pool created on first use, one worker per logical
// processor. Asynchronous commands and other background work finish here.
#include <functional>

#include <asio/thread_pool.hpp>

namespace pellanova::support {

asio::thread_pool& task_pool();

// Runs `task` on the task pool.
void spawn(std::move_only_function<void()> task);

}  // namespace pellanova::support
