/*
 * Starts, joins and names POSIX threads; the entry function and its argument travel to the new
 * thread in a heap-allocated Start.
 */
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "support/os/os.hpp"

namespace pellanova::support::os {

namespace {
struct Start {
  void (*entry)(void*);
  void* argument;
};
}  // namespace

Result<ThreadHandle> start_thread(std::size_t stack_size, void (*entry)(void*), void* argument) {
  static_assert(sizeof(pthread_t) <= sizeof(ThreadHandle));
  pthread_t thread{};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int code = pthread_attr_setstacksize(&attributes, stack_size);
  if (code == 0) {
    auto* start = new Start{entry, argument};
    code = pthread_create(
        &thread, &attributes,
        [](void* parameter) -> void* {
          // The new thread owns the block. It copies the pair out and frees it before the entry
          // runs, because the starter may have returned long ago.
          const Start begin = *static_cast<Start*>(parameter);
          delete static_cast<Start*>(parameter);
          begin.entry(begin.argument);
          return nullptr;
        },
        start);
    // No thread was created to take over the block, so it is still owned here.
    if (code != 0) delete start;
  }
  pthread_attr_destroy(&attributes);
  // The pthread functions return their error code instead of setting errno, so the text is built
  // from `code`.
  if (code != 0) return failure(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
  return static_cast<ThreadHandle>(thread);
}

void join_thread(ThreadHandle thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

void name_this_thread(const std::string& name) {
  // Linux keeps 15 bytes; cut at a character boundary.
  std::size_t length = std::min<std::size_t>(name.size(), 15);
  while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  pthread_setname_np(pthread_self(), name.substr(0, length).c_str());
}

}  // namespace pellanova::support::os
