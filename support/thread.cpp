/*
 * Runs a body on a named thread and tells the joiner whether it ended normally. start_thread
 * passes the new thread a raw pointer to a State that the returned Thread owns; run catches what
 * the body throws and records success, and join waits, reads that record and frees the State. The
 * State has to outlive the running thread, so a started Thread must be joined before it is
 * destroyed.
 */
#include "support/thread.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <exception>

#include "support/os/os.hpp"

namespace pellanova::support {

namespace {

thread_local std::string this_thread_name;

void write_to_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

struct Thread::State {
  std::string name;
  std::move_only_function<void()> body;
  // Written by the new thread and read by join only after the system join, which orders the two
  // accesses without a lock.
  bool completed = false;
  os::ThreadHandle handle{};

  // Runs on the new thread.
  void run() {
    set_current_thread_name(name);
    try {
      body();
      completed = true;
    } catch (const Panic&) {
      // The report is already written.
    } catch (const std::exception& error) {
      write_to_stderr("thread '" + name + "' panicked: " + error.what() + "\n");
    } catch (...) {
      write_to_stderr("thread '" + name + "' panicked\n");
    }
    // Destroys whatever the body captured on this thread, before join can return, and not later
    // when the State is freed.
    body = nullptr;
  }
};

void set_current_thread_name(const std::string& name) {
  this_thread_name = name;
  os::name_this_thread(name);
}

Result<Thread> start_thread(std::string name, std::size_t stack_size, std::move_only_function<void()> body) {
  auto state = std::make_unique<Thread::State>();
  state->name = std::move(name);
  state->body = std::move(body);
  auto started = os::start_thread(
      stack_size, [](void* parameter) { static_cast<Thread::State*>(parameter)->run(); }, state.get());
  // No thread is running with the pointer, so `state` can be freed on return.
  if (!started) return std::unexpected(std::move(started.error()));
  state->handle = *started;
  return Thread(std::move(state));
}

bool Thread::join() {
  assert(state_);
  os::join_thread(state_->handle);
  const bool completed = state_->completed;
  state_.reset();
  return completed;
}

Thread::Thread(std::unique_ptr<State> state) : state_(std::move(state)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  assert(!state_);
  state_ = std::move(other.state_);
  return *this;
}
Thread::~Thread() { assert(!state_ && "a started thread must be joined"); }

std::string current_thread_name() { return this_thread_name.empty() ? "<unnamed>" : this_thread_name; }

std::string panic_report(std::string_view thread_name, std::string_view message, const std::source_location& where) {
  std::string report = "thread '";
  report += thread_name;
  report += "' panicked at ";
  report += where.file_name();
  report += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ":\n";
  report += message;
  report += '\n';
  return report;
}

void panic(std::string_view message, std::source_location where) {
  // The report must be written before the throw, because run stays silent when it catches a Panic.
  write_to_stderr(panic_report(current_thread_name(), message, where));
  throw Panic{std::string(message)};
}

}  // namespace pellanova::support
