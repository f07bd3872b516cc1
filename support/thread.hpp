#pragma once
// Named threads with a chosen stack size, and the fatal report ("panic") of a thread.
//
// A fatal error inside a thread body is raised with `panic(message)`: it writes the thread's report
// (thread name, source location, message) to standard error and ends the body; `Thread::join` then
// says that the body failed. No such failure crosses a bridge or seam: it stays inside a thread body
// started here (or the process entry, which treats it as a fatal report of the main thread).
#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace pellanova::support {

// Names the calling thread, for the operating system (debuggers, process lists; Linux keeps the
// first 15 bytes) and for the thread's fatal reports (the whole name).
void set_current_thread_name(const std::string& name);

// The calling thread's name as given to set_current_thread_name, or "<unnamed>".
std::string current_thread_name();

// What panic() throws; caught at the edge of a thread body started by start_thread.
struct Panic {
  std::string message;
};

// Writes "thread '<name>' panicked at <file>:<line>:<column>:" and the message, each followed by a
// line break, to standard error, then ends the thread body.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// The report panic() writes, without writing it.
std::string panic_report(std::string_view thread_name, std::string_view message, const std::source_location& where);

class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // the thread must have been joined

  // Waits for the body to end. True when it returned, false when it panicked (or threw).
  bool join();
  bool joinable() const { return state_ != nullptr; }

  struct State;

 private:
  friend Result<Thread> start_thread(std::string name, std::size_t stack_size, std::move_only_function<void()> body);
  explicit Thread(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts `body` on a new thread named `name` with a stack of `stack_size` bytes. The error text is
// the operating system's error, for example "Resource temporarily unavailable (os error 11)".
Result<Thread> start_thread(std::string name, std::size_t stack_size, std::move_only_function<void()> body);

}  // namespace pellanova::support
