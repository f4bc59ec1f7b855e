// Device state: snapshots, rebuilding, the sealed state, checkpoints and
// rollback.
#include <gtest/gtest.h>

#include "base/seal.h"
#include "device_fixtures.h"
#include "json/record_writer.h"
#include "mls/group/signer_store.h"

namespace vesk_device_test {
namespace {

// Returns a 32-byte key with every byte equal to `fill`. Different fills, such as 7 and 8, give
// the distinct keys used for the "other key" cases.
Key32 test_key(std::uint8_t fill) {
  Key32 key;
  std::fill(key.data(), key.data() + Key32::kSize, fill);
  return key;
}

// A device holding two groups: one of its own, one shared with `peer`.
struct TwoGroups {
  // Both devices are made from plain labels. The tests below open alice's sealed state with the
  // bytes "alice" as the expected identity.
  Device alice = make_device("alice");
  Device bob = make_device("bob");
  Bytes solo = bytes_of("solo");

  // Alice first creates `solo` alone, then adds bob to kGroup, and bob joins from the Welcome with
  // both pins. Alice ends up holding two groups, which the snapshot test expects.
  TwoGroups() {
    ok_or_throw(alice.create_group(solo), "create solo");
    const MembershipCommit added = add_members(alice, kGroup, {&bob}, true);
    ok_or_throw(bob.join(kGroup, *added.welcome, pins_of({&alice, &bob})), "join");
  }
};

// Compares identity, group count and the full storage. It also compares epoch and roster for every
// group listed in the original's snapshot, so each group the original holds is looked up in the
// rebuilt device too.
void expect_same_device(const Device& rebuilt, const Device& original) {
  EXPECT_EQ(rebuilt.identity(), original.identity());
  EXPECT_EQ(rebuilt.group_count(), original.group_count());
  EXPECT_EQ(storage_of(rebuilt), storage_of(original));
  for (const Bytes& id : value_or_throw(original.snapshot(), "snapshot").groups) {
    EXPECT_EQ(*rebuilt.epoch(id), *original.epoch(id));
    EXPECT_EQ(*rebuilt.roster(id), *original.roster(id));
  }
}

// Seals `snapshot` as a device state, as seal_state does, for states that
// seal_state would never write.
Bytes seal_snapshot(const Key32& key, const Snapshot& snapshot) {
  // The snapshot is written as JSON and sealed with additional data made of the state label
  // followed by the credential bytes. This binding is what open_state checks against the expected
  // identity.
  json::RecordWriter writer;
  write_snapshot_json(writer, snapshot);
  Bytes aad = bytes_of(Device::kSealedStateLabel);
  append(aad, snapshot.identity.credential);
  return value_or_throw(seal(key, aad, view_of(writer.text_buffer())), "seal");
}

// Drops every storage entry whose key starts with `prefix`. Passing a full key, such as the signer
// key, drops that entry and any key that extends it.
Snapshot without_entries_with_prefix(Snapshot snapshot, ByteView prefix) {
  std::erase_if(snapshot.storage, [&](const Snapshot::StorageEntry& entry) {
    // The size check comes first so that std::equal never reads past the end of a shorter key.
    return entry.first.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), entry.first.begin());
  });
  return snapshot;
}

TEST(DeviceSnapshot, CarriesVersionIdentityStorageAndGroups) {
  TwoGroups setup;
  auto snapshot = setup.alice.snapshot();
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot->version, 1);
  EXPECT_EQ(snapshot->identity, setup.alice.identity());
  EXPECT_EQ(snapshot->groups.size(), 2u);
  // The snapshot carries one storage entry for each entry the device holds.
  EXPECT_EQ(snapshot->storage.size(), storage_of(setup.alice).size());
}

TEST(DeviceSnapshot, FromSnapshotRebuildsTheSameDeviceThatKeepsWorking) {
  TwoGroups setup;
  Device rebuilt = value_or_throw(Device::from_snapshot(*setup.alice.snapshot()), "from_snapshot");
  expect_same_device(rebuilt, setup.alice);
  // The rebuilt device sends with the stored signer and ratchets.
  auto message = rebuilt.encrypt(kGroup, bytes_of("after rebuild"));
  ASSERT_TRUE(message.ok());
  auto received = setup.bob.receive(kGroup, *message, {});
  ASSERT_TRUE(received.ok());
  EXPECT_EQ(text_of(received->plaintext), "after rebuild");
}

TEST(DeviceSnapshot, FromSnapshotTakesAnyOrderRepeatedKeysAndRepeatedGroups) {
  TwoGroups setup;
  Snapshot snapshot = *setup.alice.snapshot();
  std::reverse(snapshot.storage.begin(), snapshot.storage.end());
  // A key listed twice keeps its last value: first a damaged copy, then the real one.
  Snapshot::StorageEntry damaged{snapshot.storage.front().first, secret_copy(bytes_of("junk"))};
  snapshot.storage.insert(snapshot.storage.begin(), std::move(damaged));
  // The first group id is listed a second time, and the rebuilt device still has the same group
  // count.
  snapshot.groups.push_back(snapshot.groups.front());
  Device rebuilt = value_or_throw(Device::from_snapshot(std::move(snapshot)), "from_snapshot");
  expect_same_device(rebuilt, setup.alice);
}

TEST(DeviceSnapshot, FromSnapshotFailures) {
  TwoGroups setup;
  const Snapshot snapshot = *setup.alice.snapshot();
  const Bytes signer_key = mls::signer_entry_key(mls::kSignatureSchemeEd25519, setup.alice.identity().signing_key);
  const Bytes group_prefix = *mls::group_prefix(kGroup);
  const Bytes epoch_key = mls::GroupEntryKeys::for_group(kGroup)->epoch;

  // Only the epoch entry's value is replaced, so the group's entries exist but cannot be decoded.
  Snapshot damaged_group = snapshot;
  for (auto& [key, value] : damaged_group.storage) {
    if (key == epoch_key) value = secret_copy(bytes_of("not an epoch state"));
  }
  Snapshot damaged_signer = snapshot;
  for (auto& [key, value] : damaged_signer.storage) {
    if (key == signer_key) value = secret_copy(bytes_of("not a signer"));
  }
  Snapshot other_signing_key = snapshot;
  other_signing_key.identity.signing_key = make_device("x").identity().signing_key;
  Snapshot unknown_group = snapshot;
  unknown_group.groups.push_back(bytes_of("never created"));

  struct Case {
    const char* name;
    Snapshot snapshot;
    const char* expected;
  };
  // In these cases, a signer that is missing, unreadable or for another key, and a listed group
  // with no entries, report Unavailable. Only a group whose entries exist but do not decode
  // reports Invalid.
  const Case cases[] = {
      {"no signer entry", without_entries_with_prefix(snapshot, signer_key), "Unavailable"},
      {"unreadable signer entry", damaged_signer, "Unavailable"},
      {"signing key of another device", other_signing_key, "Unavailable"},
      {"listed group without entries", without_entries_with_prefix(snapshot, group_prefix), "Unavailable"},
      {"listed group never created", unknown_group, "Unavailable"},
      {"listed group that does not load", damaged_group, "Invalid"},
  };
  // The case name is streamed into the failure message so a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(outcome(Device::from_snapshot(c.snapshot)), c.expected) << c.name;

  // Entries of a group that is not listed are kept but not loaded.
  Snapshot unlisted = snapshot;
  // Removing kGroup from the list leaves all of its storage entries in place.
  std::erase(unlisted.groups, kGroup);
  Device rebuilt = value_or_throw(Device::from_snapshot(std::move(unlisted)), "unlisted");
  EXPECT_FALSE(rebuilt.holds_group(kGroup));
  // The rebuilt device keeps every entry, including those of the group it did not load.
  EXPECT_EQ(storage_of(rebuilt), storage_of(setup.alice));
}

TEST(DeviceSealedState, RoundTripWithTheSameKeyAndIdentity) {
  TwoGroups setup;
  const Key32 key = test_key(7);
  const Bytes sealed = value_or_throw(setup.alice.seal_state(key), "seal_state");
  // A fresh nonce every time.
  EXPECT_NE(*setup.alice.seal_state(key), sealed);
  // The expected identity must equal the credential that was bound into the additional data when
  // the state was sealed.
  Device opened = value_or_throw(Device::open_state(key, bytes_of("alice"), sealed), "open_state");
  expect_same_device(opened, setup.alice);
}

TEST(DeviceSealedState, OpenStateRefusals) {
  TwoGroups setup;
  const Key32 key = test_key(7);
  const Bytes sealed = *setup.alice.seal_state(key);
  Bytes flipped = sealed;
  // Flipping the low bit of the middle byte corrupts the sealed bytes, so authentication fails.
  flipped[flipped.size() / 2] ^= 1;

  // seal_state never writes a version other than 1, so this state is sealed with seal_snapshot.
  Snapshot version2 = *setup.alice.snapshot();
  version2.version = 2;
  Snapshot other_credential = *setup.alice.snapshot();
  other_credential.identity.credential = bytes_of("mallory");
  // Sealed for "alice" but naming "mallory" inside.
  json::RecordWriter writer;
  write_snapshot_json(writer, other_credential);
  Bytes alice_aad = bytes_of(Device::kSealedStateLabel);
  append(alice_aad, bytes_of("alice"));
  // The additional data names alice, so decryption succeeds, but the credential inside is mallory.
  // open_state must compare the two itself.
  const Bytes mismatched = *seal(key, alice_aad, view_of(writer.text_buffer()));
  // The text is sealed correctly but is not complete JSON, so the failure comes after decryption.
  const Bytes not_json = *seal(key, alice_aad, bytes_of("{\"version\":1"));

  struct Case {
    const char* name;
    const Key32 key;
    Bytes identity;
    Bytes sealed;
  };
  // Every case reports Invalid. Different identity bytes change the additional data, so even one
  // extra byte fails authentication.
  const Case cases[] = {
      {"other identity", key, bytes_of("alicf"), sealed},
      {"identity with an extra byte", key, bytes_of("alice "), sealed},
      {"other key", test_key(8), bytes_of("alice"), sealed},
      {"flipped byte", key, bytes_of("alice"), flipped},
      {"truncated", key, bytes_of("alice"), Bytes(sealed.begin(), sealed.end() - 1)},
      {"empty", key, bytes_of("alice"), Bytes{}},
      {"version 2", key, bytes_of("alice"), seal_snapshot(key, version2)},
      {"credential other than the expected identity", key, bytes_of("alice"), mismatched},
      {"not a snapshot", key, bytes_of("alice"), not_json},
      {"over 64 MiB plus 28", key, bytes_of("alice"), Bytes(kMaxSealedBlob + 1, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(Device::open_state(c.key, c.identity, c.sealed)), "Invalid") << c.name;
  }
}

// from_snapshot accepts a version 2 snapshot and rebuilds it, while open_state refuses the same
// snapshot once sealed. The version check is on the opening path only.
TEST(DeviceSealedState, Version2IsRebuiltByFromSnapshotButNotOpened) {
  TwoGroups setup;
  Snapshot version2 = *setup.alice.snapshot();
  version2.version = 2;
  const Key32 key = test_key(3);
  EXPECT_EQ(outcome(Device::open_state(key, bytes_of("alice"), seal_snapshot(key, version2))), "Invalid");
  Device rebuilt = value_or_throw(Device::from_snapshot(std::move(version2)), "from_snapshot");
  expect_same_device(rebuilt, setup.alice);
}

// When decryption succeeds but the rebuild fails, open_state passes on the rebuild's Unavailable
// instead of turning it into Invalid.
TEST(DeviceSealedState, RebuildFailuresOfTheOpenedSnapshotKeepTheirCodes) {
  TwoGroups setup;
  const Key32 key = test_key(4);
  const Bytes signer_key = mls::signer_entry_key(mls::kSignatureSchemeEd25519, setup.alice.identity().signing_key);
  const Bytes sealed = seal_snapshot(key, without_entries_with_prefix(*setup.alice.snapshot(), signer_key));
  EXPECT_EQ(outcome(Device::open_state(key, bytes_of("alice"), sealed)), "Unavailable");
}

TEST(DeviceCheckpoint, RollbackRestoresEveryEntryAndReloadsTheNamedGroup) {
  TwoGroups setup;
  Device& alice = setup.alice;
  const auto before = storage_of(alice);
  const std::uint64_t epoch_before = *alice.epoch(kGroup);
  auto checkpoint = alice.checkpoint();
  ASSERT_TRUE(checkpoint.ok());
  // The checkpoint holds one entry for each storage entry at the time it is taken.
  EXPECT_EQ(checkpoint->size(), before.size());

  // Change the group (a merged commit), another group and add a key package.
  Device carol = make_device("carol");
  // Adding carol merges a commit, which moves kGroup one epoch forward; the ASSERT on the epoch
  // checks this.
  add_members(alice, kGroup, {&carol});
  ASSERT_TRUE(alice.encrypt(setup.solo, bytes_of("x")).ok());
  // A new key package adds storage entries that the rollback must also remove.
  ASSERT_TRUE(alice.key_package().ok());
  ASSERT_EQ(*alice.epoch(kGroup), epoch_before + 1);

  // The rollback consumes the checkpoint. It restores every entry, including solo's, and reloads
  // only the named group from the restored entries.
  ASSERT_TRUE(alice.rollback(kGroup, std::move(checkpoint).value()).ok());
  EXPECT_EQ(storage_of(alice), before);
  EXPECT_EQ(*alice.epoch(kGroup), epoch_before);
  // The roster is back to alice and bob, and carol is gone.
  EXPECT_EQ(alice.roster(kGroup)->size(), 2u);
  // The reloaded group goes on from the restored state: bob reads it.
  auto message = alice.encrypt(kGroup, bytes_of("after rollback"));
  ASSERT_TRUE(message.ok());
  // Bob never received the commit that added carol. He can read this message only because alice's
  // group is back at his epoch.
  auto received = setup.bob.receive(kGroup, *message, {});
  ASSERT_TRUE(received.ok());
  EXPECT_EQ(text_of(received->plaintext), "after rollback");
}

// A group id the device does not hold is not an error: the storage is restored and nothing is
// reloaded.
TEST(DeviceCheckpoint, RollbackForAGroupNotHeldRestoresTheStorageOnly) {
  TwoGroups setup;
  const auto before = storage_of(setup.alice);
  StorageCheckpoint checkpoint = *setup.alice.checkpoint();
  ASSERT_TRUE(setup.alice.key_package().ok());
  EXPECT_TRUE(setup.alice.rollback(bytes_of("not held"), std::move(checkpoint)).ok());
  EXPECT_EQ(storage_of(setup.alice), before);
}

// The checkpoint was taken before kGroup existed, so after the restore the named group cannot be
// reloaded.
TEST(DeviceCheckpoint, RollbackToAStorageWithoutTheGroupIsUnavailable) {
  Device alice = make_device("alice");
  StorageCheckpoint empty_of_groups = *alice.checkpoint();
  ASSERT_TRUE(alice.create_group(kGroup).ok());
  EXPECT_EQ(outcome(alice.rollback(kGroup, std::move(empty_of_groups))), "Unavailable");
}

TEST(DeviceCheckpoint, TakeEntriesLeavesTheCheckpointEmpty) {
  Device alice = make_device("alice");
  StorageCheckpoint checkpoint = *alice.checkpoint();
  // A new device's storage holds only its signer entry.
  ASSERT_EQ(checkpoint.size(), 1u);  // the signer
  // take_entries moves the entries out, leaving the checkpoint with none.
  const mls::StorageEntries taken = checkpoint.take_entries();
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(checkpoint.size(), 0u);
}

}  // namespace
}  // namespace vesk_device_test
