// The Windows event loop: GetMessageW on the main thread, a hidden message window for the loop's own
// wake-ups (tasks posted from any thread, timer deadlines), and a timer thread that wakes the loop at the
// next deadline.
#include <algorithm>

#include "platform/win32/win32_internal.hpp"

namespace pellanova::platform::win32 {

namespace {

constexpr UINT kRunPosted = WM_APP + 1;   // to the message window: run the posted tasks
constexpr UINT kTimerReady = WM_APP + 2;  // to the message window: the timer thread's id in wparam
constexpr UINT kTimerFired = WM_APP + 3;  // to the message window: a deadline passed
constexpr UINT kExit = WM_APP + 4;        // to the message window: leave the loop
constexpr UINT kDeadline = WM_APP + 10;   // to the timer thread: wait until the tick count in lparam
constexpr UINT kCancel = WM_APP + 11;     // to the timer thread: no deadline
constexpr const wchar_t* kMessageWindowClass = L"Pellanova Event Loop";

struct TimerThreadStart {
  HWND target;
};

// Waits for deadlines posted by the main thread and posts a wake-up when one passes. It touches no other
// window and no page.
DWORD WINAPI timer_thread(void* parameter) {
  const HWND target = static_cast<TimerThreadStart*>(parameter)->target;
  delete static_cast<TimerThreadStart*>(parameter);
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates this thread's queue
  PostMessageW(target, kTimerReady, GetCurrentThreadId(), 0);
  std::optional<ULONGLONG> deadline;
  for (;;) {
    DWORD timeout = INFINITE;
    if (deadline) {
      const ULONGLONG now = GetTickCount64();
      timeout = *deadline > now ? static_cast<DWORD>(std::min<ULONGLONG>(*deadline - now, INFINITE - 1)) : 0;
    }
    const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_TIMEOUT) {
      deadline.reset();
      PostMessageW(target, kTimerFired, 0, 0);
      continue;
    }
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == kDeadline) deadline = static_cast<ULONGLONG>(message.lParam);
      if (message.message == kCancel) deadline.reset();
    }
  }
}

}  // namespace

Result<std::unique_ptr<Win32Loop>> Win32Loop::create() {
  std::unique_ptr<Win32Loop> loop(new Win32Loop());
  InitializeCriticalSection(&loop->lock_);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = message_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kMessageWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return failure("cannot register the event loop's window class (error " + std::to_string(GetLastError()) + ")");
  }
  loop->message_window_ = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), loop.get());
  if (loop->message_window_ == nullptr) {
    return failure("cannot create the event loop's window (error " + std::to_string(GetLastError()) + ")");
  }
  SetWindowLongPtrW(loop->message_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
  loop->start_timer_thread();
  return loop;
}

Win32Loop::~Win32Loop() {
  if (message_window_ != nullptr) {
    SetWindowLongPtrW(message_window_, GWLP_USERDATA, 0);
    DestroyWindow(message_window_);
  }
  DeleteCriticalSection(&lock_);
}

void Win32Loop::start_timer_thread() {
  // Unnamed, 2 MiB of stack, never joined: its handle is closed at once.
  auto* start = new TimerThreadStart{message_window_};
  HANDLE thread = CreateThread(nullptr, 2 * 1024 * 1024, timer_thread, start, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr);
  if (thread == nullptr) {
    delete start;
    return;
  }
  CloseHandle(thread);
}

int Win32Loop::run() {
  if (exit_requested_) return exit_code_;
  running_ = true;
  MSG message;
  while (!exit_requested_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) {
      bool handled = false;
      for (Win32Window* window : windows_) {
        if (window->handle() == message.hwnd || IsChild(window->handle(), message.hwnd)) {
          handled = window->translate_accelerator(message);
          break;
        }
      }
      if (handled) continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  running_ = false;
  return exit_code_;
}

void Win32Loop::exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  PostMessageW(message_window_, kExit, 0, 0);  // wakes GetMessageW
}

void Win32Loop::post(std::move_only_function<void()> task) {
  EnterCriticalSection(&lock_);
  const bool first = posted_.empty();
  posted_.push_back(std::move(task));
  LeaveCriticalSection(&lock_);
  if (first) PostMessageW(message_window_, kRunPosted, 0, 0);
}

void Win32Loop::post_delayed(std::chrono::milliseconds delay, std::move_only_function<void()> task) {
  // Timers belong to the main thread; from another thread the registration itself is posted.
  if (GetWindowThreadProcessId(message_window_, nullptr) != GetCurrentThreadId()) {
    post([this, delay, task = std::move(task)]() mutable { post_delayed(delay, std::move(task)); });
    return;
  }
  const auto ms = static_cast<ULONGLONG>(std::max<std::int64_t>(0, delay.count()));
  timers_.emplace(GetTickCount64() + ms, std::move(task));
  schedule_timer();
}

void Win32Loop::schedule_timer() {
  if (timer_thread_ == 0) return;  // scheduled when the timer thread reports in
  if (timers_.empty()) {
    PostThreadMessageW(timer_thread_, kCancel, 0, 0);
  } else {
    PostThreadMessageW(timer_thread_, kDeadline, 0, static_cast<LPARAM>(timers_.begin()->first));
  }
}

void Win32Loop::run_posted() {
  EnterCriticalSection(&lock_);
  auto tasks = std::move(posted_);
  posted_.clear();
  LeaveCriticalSection(&lock_);
  for (auto& task : tasks) guarded("a posted task", [&] { task(); });
}

void Win32Loop::add_window(Win32Window* window) { windows_.push_back(window); }

void Win32Loop::remove_window(Win32Window* window) { std::erase(windows_, window); }

void Win32Loop::system_settings_changed() {
  if (theme_listener_) theme_listener_();
}

LRESULT CALLBACK Win32Loop::message_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* loop = reinterpret_cast<Win32Loop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (loop == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case kRunPosted:
      loop->run_posted();
      return 0;
    case kTimerReady:
      loop->timer_thread_ = static_cast<DWORD>(wparam);
      loop->schedule_timer();
      return 0;
    case kTimerFired: {
      const ULONGLONG now = GetTickCount64();
      std::vector<std::move_only_function<void()>> due;
      while (!loop->timers_.empty() && loop->timers_.begin()->first <= now) {
        due.push_back(std::move(loop->timers_.begin()->second));
        loop->timers_.erase(loop->timers_.begin());
      }
      loop->schedule_timer();
      for (auto& task : due) guarded("a timer", [&] { task(); });
      return 0;
    }
    case kExit:
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace pellanova::platform::win32
