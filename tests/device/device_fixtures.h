// Shared fixtures of the device tests: devices made with a readable label,
// the steps every membership scenario repeats (a group with members added by
// pinned packages and joined from the Welcome), outcome strings for exact
// error codes, and storage comparisons.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "device/device.h"
#include "mls/group/storage_keys.h"
#include "support/outcome.h"

namespace vesk_device_test {

using namespace vesk_crypto;

inline Bytes bytes_of(std::string_view text) { return to_bytes(as_bytes(text)); }

inline const Bytes kGroup = bytes_of("vesk/installation/conversation");

using vesk_test::outcome;

using vesk_test::ok_or_throw;
using vesk_test::value_or_throw;

inline Device make_device(std::string_view label) { return value_or_throw(Device::create(bytes_of(label)), label); }

inline IdentityPin pin_of(const Device& device) { return device.identity(); }

inline MemberPair pair_of(const Device& device) {
  const IdentityPin pin = device.identity();
  return MemberPair{pin.credential, pin.signing_key};
}

inline PinnedPackage package_of(Device& device) {
  const IdentityPin pin = device.identity();
  return PinnedPackage{value_or_throw(device.key_package(), "key_package"), pin.credential, pin.signing_key};
}

inline std::vector<IdentityPin> pins_of(std::initializer_list<const Device*> devices) {
  std::vector<IdentityPin> pins;
  for (const Device* device : devices) pins.push_back(device->identity());
  return pins;
}

inline std::vector<MemberPair> pairs_of(std::initializer_list<const Device*> devices) {
  std::vector<MemberPair> pairs;
  for (const Device* device : devices) pairs.push_back(pair_of(*device));
  return pairs;
}

// The storage as a map, for "unchanged" comparisons.
inline std::map<Bytes, Bytes> storage_of(const Device& device) {
  Snapshot snapshot = value_or_throw(device.snapshot(), "snapshot");
  std::map<Bytes, Bytes> entries;
  for (const auto& [key, value] : snapshot.storage) entries[key] = to_public_copy(value);
  return entries;
}

// The value of one storage entry of a device ("" when absent).
inline Bytes storage_value(const Device& device, ByteView key) {
  const auto entries = storage_of(device);
  auto found = entries.find(to_bytes(key));
  return found == entries.end() ? Bytes{} : found->second;
}

// `owner` adds `members` to `group_id` (creating the group first when asked)
// and merges its commit; returns the commit and Welcome.
inline MembershipCommit add_members(Device& owner, ByteView group_id, std::vector<Device*> members,
                                    bool create = false) {
  if (create) ok_or_throw(owner.create_group(group_id), "create_group");
  std::vector<PinnedPackage> packages;
  for (Device* member : members) packages.push_back(package_of(*member));
  MembershipCommit prepared = value_or_throw(owner.reconfigure(group_id, packages, {}), "reconfigure");
  ok_or_throw(owner.accept_commit(group_id), "accept_commit");
  return prepared;
}

}  // namespace vesk_device_test
