/*
 * Posts tasks to one process-wide pool, which is built on the first call.
 */
#include "support/task_pool.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <thread>

namespace pellanova::support {

asio::thread_pool& task_pool() {
  // hardware_concurrency may return 0 when the count is unknown.
  static asio::thread_pool pool(std::max(1u, std::thread::hardware_concurrency()));
  return pool;
}

void spawn(std::move_only_function<void()> task) {
  asio::post(task_pool(), [task = std::move(task)]() mutable { task(); });
}

}  // namespace pellanova::support
