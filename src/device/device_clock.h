// private to src/device
// device_clock: "now" for the Device, in seconds since the Unix epoch, read
// from the system clock. Key packages and a group creator's leaf take their
// lifetime from it, and received key packages are checked against it.
//
// Tests can put a fixed time in place with ScopedDeviceClock (one thread at a
// time, as the Device itself).
#pragma once

#include <cstdint>

namespace vesk_crypto {

std::uint64_t device_now();

// While alive, device_now() returns `seconds`; the previous clock comes back
// when it is released.
class ScopedDeviceClock {
 public:
  explicit ScopedDeviceClock(std::uint64_t seconds);
  ~ScopedDeviceClock();
  ScopedDeviceClock(const ScopedDeviceClock&) = delete;
  ScopedDeviceClock& operator=(const ScopedDeviceClock&) = delete;

 private:
  bool had_previous_;
  std::uint64_t previous_;
};

}  // namespace vesk_crypto
