// The fixed group of the device and recovery targets, made once by
// fuzz_make_seeds and kept in fuzz/fixtures/: the receiver's state after
// joining (pins.json[1], snapshot receiver.json), the joiner's state before
// its Welcome (pins.json[2], joiner.json) with the key package it published
// (joiner_key_package, its TLS encoding), and the owner (pins.json[0],
// snapshot owner.json, at the receiver's epoch with no pending commit and an
// unused handshake ratchet); and the fixed recovery key and context of the
// recovery envelope target.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mls/group/key_package_rules.h"
#include "records/context.h"
#include "records/identity_pin.h"
#include "records/snapshot.h"
#include "recovery/recovery_key.h"

namespace vesk_fuzz {

// The device clock while the fixed group was made (2026-01-01T00:00:00Z), so
// that its key packages are within their lifetime whenever a target runs.
inline constexpr std::uint64_t kFixtureTime = 1'767'225'600;

// The group id of the fixed group.
inline const std::string kGroup = "vesk/installation/conversation";

inline vesk_crypto::Snapshot snapshot_fixture(const std::string& name) {
  auto snapshot = vesk_crypto::Snapshot::from_json(read_fixture(name));
  FUZZ_CHECK(snapshot.ok());
  return std::move(snapshot).value();
}

// The pins of the fixed group's three devices: owner, receiver, joiner.
inline std::vector<vesk_crypto::IdentityPin> pins_fixture() {
  const vesk_crypto::Bytes text = read_fixture("pins.json");
  auto pins = vesk_crypto::json::read_whole_text(
      text, [](vesk_crypto::json::RecordReader& reader) { return vesk_crypto::IdentityPin::deserialize_list(reader); });
  FUZZ_CHECK(pins.ok() && pins->size() == 3);
  return std::move(pins).value();
}

// The key package of the joiner that its snapshot holds the private keys of.
inline vesk_crypto::mls::KeyPackage joiner_key_package_fixture() {
  const vesk_crypto::Bytes encoded = read_fixture("joiner_key_package");
  auto key_package = vesk_crypto::mls::tls_decode_exact<vesk_crypto::mls::KeyPackage>(encoded);
  FUZZ_CHECK(key_package.ok());
  return std::move(key_package).value();
}

inline vesk_crypto::recovery::RecoveryKey fixed_recovery_key() {
  std::array<std::uint8_t, 32> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i + 1);
  auto key = vesk_crypto::recovery::RecoveryKey::from_seed("fuzz-key", vesk_crypto::Key32(seed));
  FUZZ_CHECK(key.ok());
  return std::move(key).value();
}

inline vesk_crypto::Context fixed_context() { return vesk_crypto::Context{"i", "c", "m1", 7}; }

}  // namespace vesk_fuzz
