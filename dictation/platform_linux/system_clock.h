// SystemClock: the real wall clock and monotonic clock.
#pragma once

#include "platform/clock.h"

namespace vesk_dictation::linux_layer {

class SystemClock final : public platform::Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace vesk_dictation::linux_layer
