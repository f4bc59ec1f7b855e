// fuzz_device_join: Device::join on any Welcome, for the fixed group's joiner
// (rebuilt from its snapshot for every input) with the three devices' pins. A
// refused Welcome leaves the joiner's state exactly as it was.
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "device/device.h"
#include "device/device_clock.h"
#include "fixed_group.h"

using namespace vesk_crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScopedDeviceClock clock(vesk_fuzz::kFixtureTime);
  static const Snapshot joiner = vesk_fuzz::snapshot_fixture("joiner.json");
  static const std::vector<IdentityPin> pins = vesk_fuzz::pins_fixture();
  auto device = Device::from_snapshot(joiner);
  FUZZ_CHECK(device.ok());
  const Status joined = device->join(as_bytes(vesk_fuzz::kGroup), ByteView(data, size), pins);
  if (!joined.ok()) {
    auto after = device->snapshot();
    FUZZ_CHECK(after.ok() && *after == joiner);
  }
  return 0;
}
