/*
 * Starts threads with start_thread and checks what can be seen of them: the name and stack size
 * read inside the body, the result of join, the text a panic leaves on stderr, and the error for
 * an impossible stack size. The bodies write to locals of the test without a lock, so the test
 * reads those only after join. The last test hands a task to the pool and waits on a future
 * instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#if defined(_WIN32)
#include <winsock2.h>  // before windows.h: the task pool's asio needs it first
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "support/task_pool.hpp"
#include "support/thread.hpp"

namespace pellanova::support {
namespace {

// The calling thread's stack size and the name the system knows it by.
void os_thread_facts(std::size_t& stack, std::string& os_name) {
#if defined(_WIN32)
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  stack = static_cast<std::size_t>(high - low);
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time: where kernel32.dll lacks the function this is null, os_name stays empty
  // and the test skips its comparison.
  auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  wchar_t* description = nullptr;
  if (get != nullptr && SUCCEEDED(get(GetCurrentThread(), &description)) && description != nullptr) {
    for (const wchar_t* c = description; *c != 0; ++c) os_name.push_back(static_cast<char>(*c));
    LocalFree(description);
  }
#else
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_destroy(&attributes);
  // A Linux thread name takes at most 16 bytes with its final NUL, and pthread_getname_np fails on
  // a smaller buffer.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  os_name = name;
#endif
}

TEST(ThreadTest, RunsBodyWithNameAndStackSize) {
  std::string name;
  std::size_t stack = 0;
  std::string os_name;
  auto thread = start_thread("generated shell context creation", 8u << 20, [&] {
    name = current_thread_name();
    os_thread_facts(stack, os_name);
  });
  ASSERT_TRUE(thread.has_value()) << thread.error();
  EXPECT_TRUE(thread->join());
  EXPECT_EQ(name, "generated shell context creation");
#if defined(_WIN32)
  // Windows keeps the whole name (where SetThreadDescription exists).
  if (!os_name.empty()) {
    EXPECT_EQ(os_name, "generated shell context creation");
  }
#else
  EXPECT_EQ(os_name, "generated shell");  // Linux keeps 15 bytes
#endif
  EXPECT_GE(stack, 8u << 20);
}

TEST(ThreadTest, PanicWritesTheReportAndFailsTheJoin) {
  // Capturing starts before the thread does and ends after join, so the whole report is in it.
  testing::internal::CaptureStderr();
  auto thread = start_thread("worker", 1u << 20, [] { panic("the frontend URL does not parse"); });
  ASSERT_TRUE(thread.has_value());
  EXPECT_FALSE(thread->join());
  const std::string report = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only there, so this means "starts with".
  EXPECT_EQ(report.rfind("thread 'worker' panicked at ", 0), 0u) << report;
  EXPECT_NE(report.find("thread_test.cpp:"), std::string::npos) << report;
  EXPECT_NE(report.find(":\nthe frontend URL does not parse\n"), std::string::npos) << report;
}

TEST(ThreadTest, ImpossibleStackSizeReportsTheSystemError) {
  auto thread = start_thread("huge", std::size_t(1) << 62, [] {});
  ASSERT_FALSE(thread.has_value());
  EXPECT_NE(thread.error().find("(os error "), std::string::npos) << thread.error();
}

TEST(TaskPoolTest, SpawnRunsMoveOnlyTasksOnWorkerThreads) {
  std::promise<std::thread::id> ran;
  auto future = ran.get_future();
  auto owned = std::make_unique<int>(7);
  // The captured unique_ptr makes the lambda move-only, so this compiles only while spawn accepts
  // tasks that cannot be copied.
  spawn([owned = std::move(owned), &ran]() mutable { ran.set_value(std::this_thread::get_id()); });
  EXPECT_TRUE(future.get() != std::this_thread::get_id());
  EXPECT_EQ(&task_pool(), &task_pool());
}

}  // namespace
}  // namespace pellanova::support
