// device_state.cpp: the state of a device taken out (snapshot, sealed state),
// a device rebuilt from it, and the checkpoint and rollback of its storage.
//
// The storage's own reader-writer lock is taken by each store call: a copy
// of the whole storage (copy_all) is made under one read lock, and the whole
// content is replaced (replace_all) under one write lock. Groups and the
// signer are loaded only after such a call has returned, never under the lock.
#include <utility>

#include "base/seal.h"
#include "device/device.h"
#include "json/record_writer.h"
#include "mls/group/signer_store.h"

namespace vesk_crypto {

namespace {

constexpr std::uint8_t kSnapshotVersion = 1;

// "vesk/mls-state/v1/" followed by the identity bytes as they are.
Bytes sealed_state_aad(ByteView identity) { return labeled(Device::kSealedStateLabel, identity); }

}  // namespace

Result<Snapshot> Device::snapshot() const {
  if (store_->poisoned()) return CryptoError::Unavailable;
  Snapshot snapshot;
  snapshot.version = kSnapshotVersion;
  snapshot.identity = identity();
  mls::StorageEntries entries = store_->copy_all();
  snapshot.storage.reserve(entries.size());
  for (auto& entry : entries) {
    snapshot.storage.emplace_back(to_public_copy(entry.key), std::move(entry.value));
  }
  snapshot.groups.reserve(groups_.size());
  for (const auto& [id, group] : groups_) snapshot.groups.push_back(id);
  return snapshot;
}

Result<Device> Device::from_snapshot(Snapshot snapshot) {
  // 1, 2. A new storage holding the entries in list order (a repeated key
  //       keeps its last value); nobody else sees it yet.
  auto store = std::make_unique<mls::KeyValueStore>();
  mls::StorageEntries entries;
  entries.reserve(snapshot.storage.size());
  for (auto& [key, value] : snapshot.storage) {
    entries.push_back(mls::StorageEntry{secret_copy(key), std::move(value)});
  }
  store->replace_all(std::move(entries));

  // The signer, by the snapshot's signing key and scheme 0x0807: missing
  //    or unreadable is missing state. The entries are the device's own
  //    (sealed records or a sealed state), so the public key is not
  //    recomputed from the seed.
  auto signer = mls::load_own_signer(*store, snapshot.identity.signing_key, mls::kSignatureSchemeEd25519);
  if (!signer.ok()) return CryptoError::Unavailable;
  Device device(std::move(snapshot.identity.credential), std::move(signer).value(), std::move(store));

  // Every listed group, in list order; the first failure ends the rebuild
  //    and releases what was built (the signer's private key is wiped). A
  //    repeated id is loaded again and held once.
  for (const Bytes& group_id : snapshot.groups) {
    auto group = mls::Group::load(*device.store_, group_id);
    if (!group.ok()) return group.error();  // Unavailable: not stored; Invalid: does not load
    device.groups_.insert_or_assign(group_id, std::move(group).value());
  }
  return device;
}

Result<Bytes> Device::seal_state(const Key32& key) const {
  if (store_->poisoned()) return CryptoError::Unavailable;
  // The Snapshot's compact JSON, written straight from one copy of the
  // storage into a wiping buffer (storage keys, values and group ids as byte
  // arrays).
  std::vector<Bytes> group_ids;
  group_ids.reserve(groups_.size());
  for (const auto& [id, group] : groups_) group_ids.push_back(id);
  SecretBytes text;
  {
    const mls::StorageEntries entries = store_->copy_all();
    json::RecordWriter writer;
    write_snapshot_json(writer, kSnapshotVersion, identity(), entries, group_ids);
    text = std::move(writer).take();
  }
  // The text is wiped when it goes out of scope, on success and failure.
  return seal(key, sealed_state_aad(identity_), view_of(text));
}

Result<Device> Device::open_state(const Key32& key, ByteView expected_identity, ByteView sealed) {
  // Bounded before anything else.
  if (sealed.size() > kMaxSealedBlob) return CryptoError::Invalid;
  // 2, 3. Opens only for the identity it was sealed for.
  VESK_ASSIGN_OR_RETURN(SecretBytes plaintext, open(key, sealed_state_aad(expected_identity), sealed));
  // One whole Snapshot text.
  auto snapshot = Snapshot::from_json(view_of(plaintext));
  if (!snapshot.ok()) return CryptoError::Invalid;
  // Version 1 and the expected identity; the signing key is not compared.
  if (snapshot->version != kSnapshotVersion || !equal_bytes(snapshot->identity.credential, expected_identity)) {
    return CryptoError::Invalid;
  }
  // Rebuild. The plaintext buffer is wiped on release.
  return from_snapshot(std::move(snapshot).value());
}

std::vector<Bytes> Device::group_ids() const {
  std::vector<Bytes> ids;
  ids.reserve(groups_.size());
  for (const auto& [id, group] : groups_) ids.push_back(id);
  return ids;
}

Status Device::begin_changes() {
  if (store_->poisoned()) return CryptoError::Unavailable;
  store_->open_journal();
  return ok_status();
}

Result<mls::StorageChanges> Device::changes() {
  if (store_->poisoned()) return CryptoError::Unavailable;
  std::optional<mls::StorageChanges> changes = store_->close_journal();
  if (!changes) return CryptoError::Unavailable;
  return std::move(*changes);
}

Result<StorageCheckpoint> Device::checkpoint() const {
  if (store_->poisoned()) return CryptoError::Unavailable;
  return StorageCheckpoint(store_->copy_all());
}

Status Device::rollback(ByteView group_id, StorageCheckpoint checkpoint) {
  // A poisoned storage is left alone; the checkpoint is wiped on release.
  if (store_->poisoned()) return CryptoError::Unavailable;
  // The saved map replaces the whole storage; the replaced entries
  //         are wiped. The lock is released when replace_all returns.
  store_->replace_all(checkpoint.take_entries());
  // Only the named group is reloaded, after the lock is released; a join
  //    that failed before its group was added reloads nothing.
  auto found = groups_.find(group_id);
  if (found == groups_.end()) return ok_status();
  VESK_ASSIGN_OR_RETURN(mls::Group reloaded, mls::Group::load(*store_, group_id));
  found->second = std::move(reloaded);
  return ok_status();
}

}  // namespace vesk_crypto
