// ManualMainQueue and FakeClock: a main queue that runs only when the test
// says so, on a clock that moves only when the test moves it. advance() runs
// every timer that falls due on the way, at its own due time, so the timer
// loop, the watchdog and the time limits play out exactly and at once.
// halt() models the end of the process: nothing runs afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/main_queue.h"

namespace vesk_dictation::testing {

class FakeClock final : public platform::Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override { return wall_; }
  std::chrono::steady_clock::time_point monotonic_now() override { return monotonic_; }

  void advance(std::chrono::nanoseconds step) {
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
  }
  // Moves the wall clock alone (a user setting the time).
  void shift_wall(std::chrono::nanoseconds step) {
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
  }

 private:
  std::chrono::system_clock::time_point wall_{std::chrono::hours(24 * 365 * 50)};
  std::chrono::steady_clock::time_point monotonic_{std::chrono::hours(1000)};
};

class ManualMainQueue final : public platform::MainQueue {
 public:
  explicit ManualMainQueue(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

  void post(platform::Task task) override {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  void post_after(std::chrono::nanoseconds delay, platform::Task task) override {
    std::lock_guard lock(mutex_);
    timers_.emplace(std::pair{clock_->monotonic_now() + delay, sequence_++}, std::move(task));
  }

  // Runs every task that is ready now, including those that tasks post.
  void run_ready() {
    for (;;) {
      platform::Task task;
      {
        std::lock_guard lock(mutex_);
        if (halted_) return;
        while (!timers_.empty() && timers_.begin()->first.first <= clock_->monotonic_now()) {
          ready_.push_back(std::move(timers_.begin()->second));
          timers_.erase(timers_.begin());
        }
        if (ready_.empty()) return;
        task = std::move(ready_.front());
        ready_.pop_front();
      }
      task();
    }
  }

  // Moves time forward by `span`, stopping at every timer on the way.
  void advance(std::chrono::nanoseconds span) {
    const auto target = clock_->monotonic_now() + span;
    run_ready();
    for (;;) {
      std::chrono::steady_clock::time_point due;
      {
        std::lock_guard lock(mutex_);
        if (halted_ || timers_.empty() || timers_.begin()->first.first > target) break;
        due = timers_.begin()->first.first;
      }
      if (due > clock_->monotonic_now()) clock_->advance(due - clock_->monotonic_now());
      run_ready();
    }
    if (target > clock_->monotonic_now()) clock_->advance(target - clock_->monotonic_now());
    run_ready();
  }

  // Drops every task not yet run. Tasks hold the objects they work on (the
  // controller among them) while those hold the queue, so a test discards
  // them at its end to let everything go.
  void discard_pending() {
    std::deque<platform::Task> ready;
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, platform::Task> timers;
    {
      std::lock_guard lock(mutex_);
      ready.swap(ready_);
      timers.swap(timers_);
    }
  }

  void halt() {
    std::lock_guard lock(mutex_);
    halted_ = true;
  }
  bool halted() const {
    std::lock_guard lock(mutex_);
    return halted_;
  }

 private:
  std::shared_ptr<FakeClock> clock_;
  mutable std::mutex mutex_;
  std::deque<platform::Task> ready_;
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, platform::Task> timers_;
  std::uint64_t sequence_ = 0;
  bool halted_ = false;
};

}  // namespace vesk_dictation::testing
