/*
 * Starts, joins and names Windows threads. The handle from CreateThread goes to the caller as an
 * integer and stays open until join_thread closes it.
 */
#include <windows.h>

#include "support/os/os.hpp"

namespace pellanova::support::os {

namespace {
struct Start {
  void (*entry)(void*);
  void* argument;
};
}  // namespace

Result<ThreadHandle> start_thread(std::size_t stack_size, void (*entry)(void*), void* argument) {
  auto* start = new Start{entry, argument};
  // STACK_SIZE_PARAM_IS_A_RESERVATION makes `stack_size` the address space reserved for the stack;
  // without the flag it would be the amount committed at the start.
  HANDLE thread = CreateThread(
      nullptr, stack_size,
      [](LPVOID parameter) -> DWORD {
        // Copied and freed before the entry runs: from here on the block belongs to the new
        // thread, not to start_thread.
        const Start begin = *static_cast<Start*>(parameter);
        delete static_cast<Start*>(parameter);
        begin.entry(begin.argument);
        return 0;
      },
      start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete start;
    const DWORD code = GetLastError();
    char text[256] = {};
    // System messages tend to end in a period and a line break; the loop below trims these so that
    // the error code can follow on the same line.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return failure(std::string(text, length) + " (os error " + std::to_string(code) + ")");
  }
  return reinterpret_cast<ThreadHandle>(thread);
}

void join_thread(ThreadHandle thread) {
  const HANDLE handle = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

void name_this_thread(const std::string& name) {
  // A length of -1 counts the terminating null too, so "io" needs 3 wide characters.
  const int size = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), size);
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up at run time because older Windows versions lack this function; there the name is
  // simply not set.
  static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace pellanova::support::os
