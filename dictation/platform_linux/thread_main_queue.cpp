// ThreadMainQueue: FIFO tasks and monotonic timers on the main thread.
#include "platform_linux/thread_main_queue.h"

#include <utility>

namespace vesk_dictation::linux_layer {

void ThreadMainQueue::post(platform::Task task) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void ThreadMainQueue::post_after(std::chrono::nanoseconds delay, platform::Task task) {
  // The due time is fixed at posting, on the monotonic clock, so changes to the wall clock do not
  // move it.
  const auto due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
  {
    std::lock_guard lock(mutex_);
    // The multimap keeps equal due times in insertion order, which is why timers due at the same
    // time run in posting order.
    timers_.emplace(due, std::move(task));
  }
  changed_.notify_one();
}

bool ThreadMainQueue::run_one(std::chrono::steady_clock::time_point deadline) {
  platform::Task task;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // Due timers join the ready queue in due order, behind tasks that are already ready.
      while (!timers_.empty() && timers_.begin()->first <= now) {
        ready_.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
      }
      if (!ready_.empty()) break;
      auto wake = deadline;
      if (!timers_.empty() && timers_.begin()->first < wake) wake = timers_.begin()->first;
      // This is checked after due timers have been moved, so a timer due by the deadline still
      // runs.
      if (now >= deadline) return false;
      // The wait ends at the earlier of the deadline and the next due time. Posting notifies, and
      // any wakeup simply repeats the loop.
      changed_.wait_until(lock, wake);
    }
    task = std::move(ready_.front());
    ready_.pop_front();
  }
  // The task runs after the lock is released, so it may post further tasks without deadlocking.
  task();
  return true;
}

void ThreadMainQueue::run_forever() {
  for (;;) run_one(std::chrono::steady_clock::time_point::max());
}

bool ThreadMainQueue::run_until(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    run_one(deadline);
  }
  return true;
}

}  // namespace vesk_dictation::linux_layer
