// fuzz_device_receive: Device::receive on any message, for a member of the
// fixed group (the receiver, rebuilt from its snapshot for every input so that
// each input meets the same state). The pins are the three devices of the
// group, so the seed commit that adds the joiner is merged. A refused message
// leaves the receiver's state exactly as it was.
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "device/device.h"
#include "device/device_clock.h"
#include "fixed_group.h"

using namespace vesk_crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScopedDeviceClock clock(vesk_fuzz::kFixtureTime);
  static const Snapshot receiver = vesk_fuzz::snapshot_fixture("receiver.json");
  static const std::vector<IdentityPin> pins = vesk_fuzz::pins_fixture();
  auto device = Device::from_snapshot(receiver);
  FUZZ_CHECK(device.ok());
  auto received = device->receive(as_bytes(vesk_fuzz::kGroup), ByteView(data, size), pins);
  if (!received.ok()) {
    auto after = device->snapshot();
    FUZZ_CHECK(after.ok() && *after == receiver);
  }
  return 0;
}
