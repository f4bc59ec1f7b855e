// MainQueue: the serial queue of the main thread. Tasks run one at a time, in
// the order they were posted; a delayed task joins the queue once its delay
// has passed on the monotonic clock. post() and post_after() may be called
// from any thread.
#pragma once

#include <chrono>
#include <functional>

namespace vesk_dictation::platform {

using Task = std::function<void()>;

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  virtual void post(Task task) = 0;
  virtual void post_after(std::chrono::nanoseconds delay, Task task) = 0;
};

}  // namespace vesk_dictation::platform
