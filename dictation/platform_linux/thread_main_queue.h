// ThreadMainQueue: the main thread's task queue with timers, run by the main
// thread itself. Delayed tasks are due on the monotonic clock and join the
// queue in the order of their due times (equal times in posting order).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/main_queue.h"

namespace vesk_dictation::linux_layer {

class ThreadMainQueue final : public platform::MainQueue {
 public:
  void post(platform::Task task) override;
  void post_after(std::chrono::nanoseconds delay, platform::Task task) override;

  // Runs tasks for the rest of the process's life.
  [[noreturn]] void run_forever();
  // Runs tasks until `done` holds (tested before each task) or the timeout
  // has passed; tells whether `done` held.
  bool run_until(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout);

 private:
  // Waits for the next task until `deadline`; false when none came.
  bool run_one(std::chrono::steady_clock::time_point deadline);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::Task> ready_;
  std::multimap<std::chrono::steady_clock::time_point, platform::Task> timers_;
};

}  // namespace vesk_dictation::linux_layer
