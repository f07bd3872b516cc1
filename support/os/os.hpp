#pragma once
// What the support layer asks of the operating system, one source file each per system
// (support/os/posix, support/os/win32; the build compiles the pair of the target system).
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace pellanova::support::os {

// Fills `size` bytes from the system's random source; false when it fails.
bool system_random(std::uint8_t* data, std::size_t size);

// A started thread as the system knows it.
using ThreadHandle = std::uintptr_t;

// Starts a thread with a stack of `stack_size` bytes that runs `entry(argument)`; the error is the
// system's text with its code.
Result<ThreadHandle> start_thread(std::size_t stack_size, void (*entry)(void*), void* argument);
// Waits for the thread to end and releases its handle.
void join_thread(ThreadHandle thread);
// Gives the calling thread `name` as the system shows it (cut to the system's limit).
void name_this_thread(const std::string& name);

}  // namespace pellanova::support::os
