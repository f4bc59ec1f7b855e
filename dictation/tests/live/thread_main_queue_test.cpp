// ThreadMainQueue: tasks in posting order, timers in due order, and tasks
// posted from other threads.
#include "platform_linux/thread_main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vesk_dictation::linux_layer {
namespace {

using namespace std::chrono_literals;

TEST(ThreadMainQueue, RunsTasksInOrderAndTimersWhenDue) {
  ThreadMainQueue queue;
  std::vector<std::string> ran;
  // Before the timers are posted: a timer due 30 ms after its posting can
  // run less than 30 ms after any later instant.
  const auto begin = std::chrono::steady_clock::now();
  queue.post_after(30ms, [&] { ran.push_back("timer 30"); });
  queue.post_after(10ms, [&] { ran.push_back("timer 10a"); });
  queue.post_after(10ms, [&] { ran.push_back("timer 10b"); });
  queue.post([&] {
    ran.push_back("task 1");
    queue.post([&] { ran.push_back("task 3"); });
  });
  queue.post([&] { ran.push_back("task 2"); });
  ASSERT_TRUE(queue.run_until([&] { return ran.size() == 6; }, 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"task 1", "task 2", "task 3", "timer 10a", "timer 10b", "timer 30"}));
}

TEST(ThreadMainQueue, TakesTasksFromOtherThreads) {
  ThreadMainQueue queue;
  std::atomic<int> sum{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) queue.post([&] { sum += 1; });
    });
  }
  EXPECT_TRUE(queue.run_until([&] { return sum == 400; }, 10s));
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(queue.run_until([] { return false; }, 20ms)) << "gives up at the timeout";
}

}  // namespace
}  // namespace vesk_dictation::linux_layer
