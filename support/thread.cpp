#include "support/thread.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <exception>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace pellanova::support {

namespace {

thread_local std::string this_thread_name;

#if !defined(_WIN32)
std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}
#endif

void write_to_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

struct Thread::State {
  std::string name;
  std::move_only_function<void()> body;
  bool completed = false;
#if defined(_WIN32)
  HANDLE handle = nullptr;
#else
  pthread_t handle{};
#endif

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
    body = nullptr;
  }
};

#if defined(_WIN32)

void set_current_thread_name(const std::string& name) {
  this_thread_name = name;
  const int size = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), size);
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), wide.c_str());
}

Result<Thread> start_thread(std::string name, std::size_t stack_size, std::move_only_function<void()> body) {
  auto state = std::make_unique<Thread::State>();
  state->name = std::move(name);
  state->body = std::move(body);
  state->handle = CreateThread(
      nullptr, stack_size,
      [](LPVOID parameter) -> DWORD {
        static_cast<Thread::State*>(parameter)->run();
        return 0;
      },
      state.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (state->handle == nullptr) {
    const DWORD code = GetLastError();
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return failure(std::string(text, length) + " (os error " + std::to_string(code) + ")");
  }
  return Thread(std::move(state));
}

bool Thread::join() {
  assert(state_);
  WaitForSingleObject(state_->handle, INFINITE);
  CloseHandle(state_->handle);
  const bool completed = state_->completed;
  state_.reset();
  return completed;
}

#else

void set_current_thread_name(const std::string& name) {
  this_thread_name = name;
  // Linux keeps 15 bytes; cut at a character boundary.
  std::size_t length = std::min<std::size_t>(name.size(), 15);
  while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  pthread_setname_np(pthread_self(), name.substr(0, length).c_str());
}

Result<Thread> start_thread(std::string name, std::size_t stack_size, std::move_only_function<void()> body) {
  auto state = std::make_unique<Thread::State>();
  state->name = std::move(name);
  state->body = std::move(body);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int code = pthread_attr_setstacksize(&attributes, stack_size);
  if (code == 0) {
    code = pthread_create(
        &state->handle, &attributes,
        [](void* parameter) -> void* {
          static_cast<Thread::State*>(parameter)->run();
          return nullptr;
        },
        state.get());
  }
  pthread_attr_destroy(&attributes);
  if (code != 0) return failure(os_error_text(code));
  return Thread(std::move(state));
}

bool Thread::join() {
  assert(state_);
  pthread_join(state_->handle, nullptr);
  const bool completed = state_->completed;
  state_.reset();
  return completed;
}

#endif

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
  write_to_stderr(panic_report(current_thread_name(), message, where));
  throw Panic{std::string(message)};
}

}  // namespace pellanova::support
