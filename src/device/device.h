// Device: the MLS (RFC 9420) identity of one device and the groups it is a
// member of, over the MLS layer of src/mls/.
//
// A Device owns, exclusively: its identity (the content of its basic
// credential, 1 to 256 opaque bytes; callers pass an identity label), its
// Ed25519 signature key pair (scheme 0x0807; the private key lives in a wiping
// buffer and is also kept in the key-value storage, so a device rebuilt from
// its entries reads it back), the map of the groups it holds, and its MLS
// key-value storage (mls::KeyValueStore, an ordered map behind a
// reader-writer lock that every store call takes for itself; own code never
// holds it while calling the MLS layer).
//
// Every group and key package uses the same settings: MLS 1.0, suite 0x0001,
// basic credentials, pure ciphertext in both directions (handshake messages
// are sent as PrivateMessage and only PrivateMessage is received; standalone
// proposals and external joins are refused), the ratchet tree in the
// Welcome's GroupInfo, sender ratchets with an out-of-order tolerance of 5 and
// a maximum forward distance of 1,000, padding 0, no past epochs, no
// resumption PSKs, and lifetimes from one hour before now to twelve weeks
// after it (device_clock.h).
//
// Constructors: `new` is a C++ keyword, so the operation that makes a device
// with a fresh identity is Device::create. Devices are also rebuilt from a
// Snapshot (Device::from_snapshot) or a sealed state (Device::open_state).
//
// Errors follow one rule per operation (see each declaration); the first
// failing check decides the code. A Device is used by one thread at a time,
// under its owner's mutex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/limits.h"
#include "base/result.h"
#include "base/secret.h"
#include "device/pinned_package.h"
#include "device/pins.h"
#include "device/received.h"
#include "device/storage_checkpoint.h"
#include "mls/crypto/crypto.h"
#include "mls/group/group.h"
#include "mls/group/key_value_store.h"
#include "records/context.h"
#include "records/identity_pin.h"
#include "records/signed_record.h"
#include "records/snapshot.h"

namespace vesk_crypto {

// What Device::reconfigure prepares: the commit (an MLSMessage carrying a
// PrivateMessage) and, when members are added, their Welcome (an MLSMessage
// of wire format mls_welcome).
struct MembershipCommit {
  Bytes commit;
  std::optional<Bytes> welcome;
};

class Device {
 public:
  static constexpr std::size_t kMaxIdentity = 256;
  static constexpr std::size_t kMaxGroupId = 128;
  static constexpr std::size_t kMaxPlaintext = 65'536;
  // Largest MLS message, Welcome or key package that is decoded.
  static constexpr std::size_t kMaxMlsMessage = kMaxBlob;
  // Associated data of the sealed device state: this prefix, then the identity.
  static constexpr std::string_view kSealedStateLabel = "vesk/mls-state/v1/";

  Device(Device&&) noexcept;
  Device& operator=(Device&&) noexcept;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device();

  // --- identity and groups ---

  // A new device with a fresh signature key pair and no group.
  // CryptoError::Invalid for an identity of 0 or more than 256 bytes, or when
  // the key pair cannot be generated or stored.
  static Result<Device> create(Bytes identity);

  // The device's IdentityPin: copies of its identity and signature public key.
  IdentityPin identity() const;

  // The signature key pair, for the signing cores of the system's own signed
  // formats (history records, recovery actions and transfers, delivery
  // statements, custodian enrollments). Device::identity names the key that
  // verifies those signatures.
  const mls::SignatureKeyPair& signer() const { return signer_; }

  // The TLS encoding of one new KeyPackage (not wrapped in an MLSMessage). Its
  // private keys go to the storage, which the caller persists afterwards.
  // CryptoError::Invalid when it cannot be built or encoded.
  Result<Bytes> key_package();

  // A new group of this device alone (leaf 0, epoch 0) under exactly `group_id`.
  // CryptoError::Invalid for an id of 0 or more than 128 bytes, an id already
  // held, or a refusal of the MLS layer.
  Status create_group(ByteView group_id);

  bool holds_group(ByteView group_id) const;
  std::size_t group_count() const { return groups_.size(); }

  // The current epoch; CryptoError::Unavailable for a group not held.
  Result<std::uint64_t> epoch(ByteView group_id) const;

  // The members of the current epoch in leaf order (a pending commit changes
  // nothing); CryptoError::Unavailable for a group not held.
  Result<std::vector<MemberPair>> roster(ByteView group_id) const;

  // One MLSMessage (PrivateMessage) carrying `plaintext` as an application
  // message. CryptoError::Invalid for a plaintext of 0 or more than 65,536
  // bytes (checked before the group is looked up), CryptoError::Unavailable for
  // a group not held, CryptoError::Invalid when the MLS layer fails.
  Result<Bytes> encrypt(ByteView group_id, ByteView plaintext);

  // Takes the group out of the group map and deletes its entries from the
  // storage (their secrets are wiped). Used only when a membership change that
  // created the group is given up. CryptoError::Unavailable for a group not
  // held, CryptoError::Invalid when the deletion fails.
  Status remove_group(ByteView group_id);

  // --- state (device_state.cpp) ---

  // {version 1, identity, every storage entry, every group id}.
  // CryptoError::Unavailable when the storage is poisoned.
  Result<Snapshot> snapshot() const;

  // A device rebuilt from a snapshot (its version is not examined): the
  // storage entries in list order (a repeated key keeps its last value), the
  // signer read back by the snapshot's signing key, then every listed group.
  //   CryptoError::Unavailable: the signer's entry is missing or unreadable,
  //     or a listed group has no state in the storage;
  //   CryptoError::Invalid: a listed group's state does not load.
  static Result<Device> from_snapshot(Snapshot snapshot);

  // seal(key, "vesk/mls-state/v1/" || identity, compact Snapshot JSON). The
  // JSON text is wiped. CryptoError::Unavailable when the storage is poisoned;
  // seal's error otherwise.
  Result<Bytes> seal_state(const Key32& key) const;

  // Opens a sealed state made for `expected_identity` and rebuilds the device.
  //   CryptoError::Invalid: input over 67,108,892 bytes (checked first), a
  //     blob that does not open under key and identity, not a Snapshot,
  //     version other than 1, a credential other than the expected identity;
  //   then the codes of from_snapshot.
  static Result<Device> open_state(const Key32& key, ByteView expected_identity, ByteView sealed);

  // The ids of the groups held, in ascending bytewise order.
  std::vector<Bytes> group_ids() const;

  // The storage's changes from here on are noted (mls::KeyValueStore's
  // journal); changes() hands over the entries that differ since then, in
  // key order (a value, or nothing for an erased entry). The device database
  // writes exactly those, as it would after comparing a snapshot taken here
  // with one taken at the commit. CryptoError::Unavailable when the storage
  // is poisoned or, for changes(), when begin_changes() was not called.
  Status begin_changes();
  Result<mls::StorageChanges> changes();

  // A full copy of the storage. CryptoError::Unavailable when it is poisoned.
  Result<StorageCheckpoint> checkpoint() const;

  // Puts the checkpoint's entries in place of the whole storage (the replaced
  // entries are wiped) and, when the device holds `group_id`, reloads that
  // group from it. CryptoError::Unavailable when the storage is poisoned (the
  // checkpoint is still wiped) or the group's state is missing after the
  // restore, CryptoError::Invalid when it does not load.
  Status rollback(ByteView group_id, StorageCheckpoint checkpoint);

  // --- membership (device_join.cpp, device_reconfigure.cpp) ---

  // Joins a group from a Welcome only when its members are exactly `pins`;
  // a failure after the checkpoint leaves the storage as it was.
  //   CryptoError::Invalid: welcome over 2 MiB; id already held; not one
  //     MLSMessage holding a Welcome; a Welcome that does not process; a group
  //     that cannot be made live;
  //   CryptoError::Unavailable: poisoned storage;
  //   CryptoError::Unverified: another group id in the Welcome; a member count
  //     other than the pin count; pins empty or not unique; a member not pinned;
  //   a failed rollback's code replaces the step's.
  Status join(ByteView group_id, ByteView welcome, std::span<const IdentityPin> pins);

  // Prepares a commit that adds `adds` and removes `removals` (in list order)
  // and keeps it pending: epoch and roster stay until accept_commit. Nothing is
  // restored on failure (the owner rebuilds the device).
  //   per package: over 2 MiB, not exactly one KeyPackage, or refused by the
  //     key package checks: CryptoError::Invalid; another cipher suite, or a
  //     leaf with another credential or signing key: CryptoError::Unverified;
  //   then a group not held: CryptoError::Unavailable;
  //   a removal naming no member: CryptoError::Unverified;
  //   building, staging or encoding: CryptoError::Invalid.
  Result<MembershipCommit> reconfigure(ByteView group_id, std::span<const PinnedPackage> adds,
                                       std::span<const MemberPair> removals);

  // Merges the pending commit (the group moves to the next epoch); without
  // one, succeeds for an active group. CryptoError::Unavailable for a group not
  // held; CryptoError::Invalid when the merge fails (the pending commit is
  // dropped then too) or the group is no longer active.
  Status accept_commit(ByteView group_id);

  // Drops the pending commit, if any. CryptoError::Unavailable for a group not
  // held, CryptoError::Invalid when the storage cannot be written.
  Status discard_commit(ByteView group_id);

  // --- receiving (device_receive.cpp) ---

  // Decrypts and verifies one MLSMessage of a group. An application message is
  // returned with its sender's identity; a commit is merged only when the
  // membership it produces is exactly `pins`. A failure after the checkpoint
  // leaves the device as it was before the call.
  //   CryptoError::Invalid: message over 2 MiB; group not held (not
  //     Unavailable); not one MLSMessage holding a PrivateMessage; refused by
  //     the MLS layer; plaintext over 65,536 bytes; a proposal outside a
  //     commit; a merge failure;
  //   CryptoError::Unavailable: poisoned storage;
  //   CryptoError::Unverified: a commit that does not keep to the pins;
  //   a failed rollback's code replaces the step's.
  Result<Received> receive(ByteView group_id, ByteView message, std::span<const IdentityPin> pins);

  // --- signing (device_signing.cpp) ---

  // A history record signed by this device: the audience sorted bytewise with
  // repeats removed, the device's IdentityPin as sender. CryptoError::Invalid
  // for a broken bound or a signing failure.
  Result<SignedRecord> sign_history(Context context, std::vector<std::string> audience, ByteView body) const;

  // The 64-byte signature over the recovery action signing bytes.
  // CryptoError::Invalid for a refused action or a signing failure.
  Result<Bytes> sign_recovery_action(ByteView payload) const;

  // The 64-byte signature over the delivery signing bytes, after the statement
  // check against this device's own identity label (its code is returned).
  Result<Bytes> sign_delivery(ByteView payload) const;

 private:
  struct ByteLess {
    using is_transparent = void;
    bool operator()(ByteView a, ByteView b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
  };
  using GroupMap = std::map<Bytes, mls::Group, ByteLess>;

  Device(Bytes identity, mls::SignatureKeyPair signer, std::unique_ptr<mls::KeyValueStore> store);

  mls::Credential credential() const;
  mls::Group* find_group(ByteView group_id);
  const mls::Group* find_group(ByteView group_id) const;

  Bytes identity_;
  mls::SignatureKeyPair signer_;
  std::unique_ptr<mls::KeyValueStore> store_;
  GroupMap groups_;
};

}  // namespace vesk_crypto
