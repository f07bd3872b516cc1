#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <pthread.h>

#include "support/task_pool.hpp"
#include "support/thread.hpp"

namespace pellanova::support {
namespace {

TEST(ThreadTest, RunsBodyWithNameAndStackSize) {
  std::string name;
  std::size_t stack = 0;
  char os_name[16] = {};
  auto thread = start_thread("generated shell context creation", 8u << 20, [&] {
    name = current_thread_name();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
  });
  ASSERT_TRUE(thread.has_value()) << thread.error();
  EXPECT_TRUE(thread->join());
  EXPECT_EQ(name, "generated shell context creation");
  EXPECT_EQ(std::string(os_name), "generated shell");  // the system keeps 15 bytes
  EXPECT_GE(stack, 8u << 20);
}

TEST(ThreadTest, PanicWritesTheReportAndFailsTheJoin) {
  testing::internal::CaptureStderr();
  auto thread = start_thread("worker", 1u << 20, [] { panic("the frontend URL does not parse"); });
  ASSERT_TRUE(thread.has_value());
  EXPECT_FALSE(thread->join());
  const std::string report = testing::internal::GetCapturedStderr();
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
  spawn([owned = std::move(owned), &ran]() mutable { ran.set_value(std::this_thread::get_id()); });
  EXPECT_TRUE(future.get() != std::this_thread::get_id());
  EXPECT_EQ(&task_pool(), &task_pool());
}

}  // namespace
}  // namespace pellanova::support
