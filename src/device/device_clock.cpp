/*
 * Gives the current time in seconds: a fixed value while a ScopedDeviceClock lives, otherwise the
 * system clock. Each scope saves the earlier fixed value, or its absence, and restores it when
 * destroyed, so nested scopes unwind in order.
 */
#include "device/device_clock.h"

#include <ctime>
#include <optional>

namespace vesk_crypto {

namespace {

std::optional<std::uint64_t>& fixed_time() {
  static std::optional<std::uint64_t> fixed;
  return fixed;
}

// The one call to the system clock.
std::uint64_t system_seconds() {
  const std::time_t now = std::time(nullptr);
  // A time before the epoch reads as 0.
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

std::uint64_t device_now() {
  const auto& fixed = fixed_time();
  return fixed.has_value() ? *fixed : system_seconds();
}

ScopedDeviceClock::ScopedDeviceClock(std::uint64_t seconds)
    : had_previous_(fixed_time().has_value()), previous_(fixed_time().value_or(0)) {
  fixed_time() = seconds;
}

ScopedDeviceClock::~ScopedDeviceClock() {
  if (had_previous_) {
    fixed_time() = previous_;
  } else {
    fixed_time().reset();
  }
}

}  // namespace vesk_crypto
