// Clock: the wall clock (origin of the events' elapsed time and of the time
// limit) and the monotonic clock (intervals that must not jump).
#pragma once

#include <chrono>

namespace vesk_dictation::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
};

}  // namespace vesk_dictation::platform
