// device.cpp: making a device, its identity, key packages, creating groups,
// epochs, rosters, application messages and group removal.
#include "device/device.h"

#include <utility>

#include "device/device_clock.h"
#include "mls/group/group_config.h"
#include "mls/group/key_package_store.h"
#include "mls/group/signer_store.h"

namespace vesk_crypto {

Device::Device(Bytes identity, mls::SignatureKeyPair signer, std::unique_ptr<mls::KeyValueStore> store)
    : identity_(std::move(identity)), signer_(std::move(signer)), store_(std::move(store)) {}

Device::Device(Device&&) noexcept = default;
Device& Device::operator=(Device&&) noexcept = default;
Device::~Device() = default;

Result<Device> Device::create(Bytes identity) {
  // The identity is 1 to 256 bytes.
  if (identity.empty() || identity.size() > kMaxIdentity) return CryptoError::Invalid;
  // An empty key-value storage with its lock.
  auto store = std::make_unique<mls::KeyValueStore>();
  // A fresh Ed25519 key pair (scheme 0x0807).
  auto signer = mls::generate_signature_key_pair();
  if (!signer.ok()) return CryptoError::Invalid;
  // Stored so that a rebuilt device reads it back; on failure the pair is
  //    released here and its private key wiped.
  if (!mls::store_signer(*store, *signer).ok()) return CryptoError::Invalid;
  // The device: identity, signer, no group.
  return Device(std::move(identity), std::move(signer).value(), std::move(store));
}

IdentityPin Device::identity() const { return IdentityPin{identity_, signer_.public_key}; }

mls::Credential Device::credential() const {
  mls::Credential credential;
  credential.credential_type = static_cast<std::uint16_t>(mls::CredentialType::Basic);
  credential.content = identity_;
  return credential;
}

mls::Group* Device::find_group(ByteView group_id) {
  auto found = groups_.find(group_id);
  return found == groups_.end() ? nullptr : &found->second;
}

const mls::Group* Device::find_group(ByteView group_id) const {
  auto found = groups_.find(group_id);
  return found == groups_.end() ? nullptr : &found->second;
}

bool Device::holds_group(ByteView group_id) const { return find_group(group_id) != nullptr; }

Result<Bytes> Device::key_package() {
  // A basic credential with the identity, suite 0x0001, default lifetime and
  // capabilities, no extensions; its private keys go to the storage.
  auto published = mls::publish_key_package(*store_, identity_, signer_, device_now());
  if (!published.ok()) return CryptoError::Invalid;
  return std::move(published->encoded);
}

Status Device::create_group(ByteView group_id) {
  // The id is 1 to 128 bytes.
  if (group_id.empty() || group_id.size() > kMaxGroupId) return CryptoError::Invalid;
  // An id already held is refused as invalid input, not as missing state.
  if (holds_group(group_id)) return CryptoError::Invalid;
  // 3, 4. Our settings (pure ciphertext, ratchet tree extension, padding 0);
  //    the group starts with this device at leaf 0, epoch 0.
  auto group = mls::Group::create(*store_, group_id, credential(), signer_, mls::GroupConfig{}, device_now());
  if (!group.ok()) return CryptoError::Invalid;
  // Held under a copy of the id.
  groups_.emplace(to_bytes(group_id), std::move(group).value());
  return ok_status();
}

Result<std::uint64_t> Device::epoch(ByteView group_id) const {
  const mls::Group* group = find_group(group_id);
  if (group == nullptr) return CryptoError::Unavailable;
  return group->epoch();
}

Result<std::vector<MemberPair>> Device::roster(ByteView group_id) const {
  const mls::Group* group = find_group(group_id);
  if (group == nullptr) return CryptoError::Unavailable;
  std::vector<MemberPair> pairs;
  for (const mls::Member& member : group->members()) {
    pairs.push_back(MemberPair{member.credential.content, member.signature_key});
  }
  return pairs;
}

Result<Bytes> Device::encrypt(ByteView group_id, ByteView plaintext) {
  // The size comes before the group lookup.
  if (plaintext.empty() || plaintext.size() > kMaxPlaintext) return CryptoError::Invalid;
  // A group not held.
  mls::Group* group = find_group(group_id);
  if (group == nullptr) return CryptoError::Unavailable;
  // 3, 4. A PrivateMessage of the current epoch, encoded as an MLSMessage; it
  //    advances our sending ratchet in the storage.
  auto message = group->encrypt_application(*store_, signer_, plaintext);
  if (!message.ok()) return CryptoError::Invalid;
  return std::move(message).value();
}

Status Device::remove_group(ByteView group_id) {
  auto found = groups_.find(group_id);
  if (found == groups_.end()) return CryptoError::Unavailable;
  const Bytes id = found->first;
  groups_.erase(found);
  if (!mls::delete_group(*store_, id).ok()) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace vesk_crypto
