// bench_device: the per-request floor of the device database, which rebuilds
// the Device from its records for every request and compares snapshots
// around every change. For one device holding 100 groups of 10 members and
// one group of 1,024 members it prints the size of its storage, the time of
// Device::from_snapshot, and the time of Device::snapshot plus
// Device::checkpoint (median and slowest of several runs), and the time of
// Device::seal_state and Device::open_state for comparison.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "device/device.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_bench;

constexpr int kSmallGroups = 100;
constexpr int kSmallGroupSize = 10;
constexpr int kLargeGroupSize = 1'024;
constexpr int kRuns = 9;

Bytes bytes_of(const std::string& text) { return to_bytes(as_bytes(text)); }

// Key packages of `count` fresh devices (each with its own signing key, as
// the members of one tree must have).
std::vector<PinnedPackage> packages_of_new_devices(int count, const std::string& prefix) {
  std::vector<PinnedPackage> packages;
  packages.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Device member = check(Device::create(bytes_of(prefix + std::to_string(i))), "member device");
    const IdentityPin pin = member.identity();
    packages.push_back(PinnedPackage{check(member.key_package(), "key package"), pin.credential, pin.signing_key});
  }
  return packages;
}

void add_group(Device& owner, const Bytes& group_id, const std::vector<PinnedPackage>& packages) {
  check(owner.create_group(group_id), "create_group");
  check(owner.reconfigure(group_id, packages, {}), "reconfigure");
  check(owner.accept_commit(group_id), "accept_commit");
}

struct Timing {
  double median_ms;
  double slowest_ms;
};

template <class Step>
Timing time_runs(Step&& step) {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    step();
    runs.push_back(milliseconds_since(start));
  }
  std::sort(runs.begin(), runs.end());
  return Timing{runs[runs.size() / 2], runs.back()};
}

void print(const char* what, const Timing& timing) {
  std::printf("%-44s median %9.2f ms   slowest %9.2f ms\n", what, timing.median_ms, timing.slowest_ms);
}

}  // namespace

int main() {
  std::printf("building a device with %d groups of %d members and one group of %d members...\n", kSmallGroups,
              kSmallGroupSize, kLargeGroupSize);
  const auto build_start = Clock::now();
  Device device = check(Device::create(bytes_of("vesk/mls/v1/bench/account/device")), "device");
  // Every member is a device of its own.
  for (int g = 0; g < kSmallGroups; ++g) {
    add_group(device, bytes_of("vesk/bench/small-" + std::to_string(g)),
              packages_of_new_devices(kSmallGroupSize - 1, "member-" + std::to_string(g) + "-"));
  }
  add_group(device, bytes_of("vesk/bench/large"), packages_of_new_devices(kLargeGroupSize - 1, "large-"));
  std::printf("built in %.1f s\n", seconds_since(build_start));

  const Snapshot snapshot = check(device.snapshot(), "snapshot");
  std::size_t bytes = 0;
  for (const auto& [key, value] : snapshot.storage) bytes += key.size() + value.size();
  std::printf("storage: %zu entries, %.2f MiB; %zu groups\n", snapshot.storage.size(),
              static_cast<double>(bytes) / (1024.0 * 1024.0), snapshot.groups.size());

  print("Device::from_snapshot", time_runs([&] {
          Snapshot copy = snapshot;
          Device rebuilt = check(Device::from_snapshot(std::move(copy)), "from_snapshot");
          if (rebuilt.group_count() != snapshot.groups.size()) std::exit(1);
        }));
  print("Device::snapshot + Device::checkpoint", time_runs([&] {
          Snapshot taken = check(device.snapshot(), "snapshot");
          StorageCheckpoint checkpoint = check(device.checkpoint(), "checkpoint");
          if (taken.storage.size() != checkpoint.size()) std::exit(1);
        }));

  Key32 key;
  std::fill(key.data(), key.data() + Key32::kSize, 1);
  const Bytes sealed = check(device.seal_state(key), "seal_state");
  std::printf("sealed state: %.2f MiB\n", static_cast<double>(sealed.size()) / (1024.0 * 1024.0));
  print("Device::seal_state", time_runs([&] { check(device.seal_state(key), "seal_state"); }));
  print("Device::open_state", time_runs([&] {
          check(Device::open_state(key, bytes_of("vesk/mls/v1/bench/account/device"), sealed), "open_state");
        }));
  return 0;
}
